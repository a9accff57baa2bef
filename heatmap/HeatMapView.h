#pragma once
// The drawn picture of "温度分布": a cell per sensor, channels across and
// positions down, coloured by temperature. Not wired, not recognised,
// failed and stale cells carry a pattern or mark besides their colour. One
// widget draws all 1,600 cells; a screen reader still finds each of them as
// a cell of an accessible table (channel, position, value: HeatMapAccessible).
#include "heatmap/HeatMapData.h"

#include <QColor>
#include <QHash>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <vector>

namespace kvwin
{

class HeatMapView final : public QWidget
{
    Q_OBJECT
  public:
    explicit HeatMapView(QWidget* parent = nullptr);
    ~HeatMapView() override;

    [[nodiscard]] kv::HeatMap& model() { return m_model; }
    [[nodiscard]] const kv::HeatMap& model() const { return m_model; }
    [[nodiscard]] const kv::HeatLayout& cellLayout() const { return m_layout; }

    // The model changed (in one column, or anywhere): lay out again when its
    // shape did, and repaint.
    void modelChanged(int column = -1);
    // Serial numbers of a channel by position (position 1 first), from the last list read.
    void setSerialNumbers(int address, int channel, const QStringList& serials);
    void setNameLookup(std::function<QString(int address, int channel, int position)> lookup);
    // What the alarm page says of a place: its standing alarms (marked in the cell, and said
    // by its name) and lines for the hover (its group's figures, the alarms).
    struct PlaceNotes {
        bool alarmed = false;
        QStringList lines;
    };
    void setNotesLookup(std::function<PlaceNotes(int address, int channel, int position)> lookup);
    // The clock the stale look is judged by (tests set their own).
    void setClock(std::function<qint64()> now) { m_now = std::move(now); }
    [[nodiscard]] qint64 now() const { return m_now(); }

    // What a hover shows for a cell, and what a screen reader says of it.
    [[nodiscard]] QString toolTipText(int column, int position) const;
    [[nodiscard]] QString cellName(int column, int position) const;
    [[nodiscard]] QString cellDescription(int column, int position) const;
    [[nodiscard]] QString columnTitle(int column) const;
    [[nodiscard]] QRect cellRect(int column, int position) const;
    // The cell with the keyboard's mark (column, position), if any.
    [[nodiscard]] std::optional<std::pair<int, int>> current() const { return m_current; }

    // The colour of a value (hundredths) on the scale shown now.
    [[nodiscard]] QColor colourOf(int hundredths) const;
    [[nodiscard]] const std::array<QColor, 256>& heatPalette() const { return m_palette; }
    // Draws one cell as the picture does (the scale's key uses it too).
    static void paintCell(QPainter& p, const QRect& r, kv::CellLook look, const QColor& fill,
                          const QString& text);
    // The mark of a place in alarm, over its cell.
    static void paintAlarmMark(QPainter& p, const QRect& r);

    QSize sizeHint() const override { return {800, 500}; }
    QSize minimumSizeHint() const override { return {200, 120}; }

  signals:
    // A click (or Enter) on a cell.
    void cellActivated(int address, int channel, int position);
    // Time alone changed how cells look (values turned stale): what counts them follows.
    void looksChanged();

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    void relayout();
    [[nodiscard]] PlaceNotes notesOf(int column, int position) const;
    void activate(int column, int position);
    void moveCurrent(int dColumn, int dPosition);
    void checkStale();
    [[nodiscard]] std::vector<kv::CellLook> looksAt(qint64 now) const;
    [[nodiscard]] int labelWidth() const;

    kv::HeatMap m_model;
    kv::HeatLayout m_layout;
    std::array<QColor, 256> m_palette{};
    std::map<std::pair<int, int>, QStringList> m_serials;
    std::function<QString(int, int, int)> m_names;
    std::function<PlaceNotes(int, int, int)> m_notes;
    std::function<qint64()> m_now;
    std::optional<std::pair<int, int>> m_current;
    std::vector<kv::CellLook> m_looks; // as last told, to see when time made cells stale
    QTimer m_staleCheck;
    int m_shapeColumns = -1, m_shapePositions = -1;
};

} // namespace kvwin
