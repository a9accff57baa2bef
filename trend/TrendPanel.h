#pragma once
// The trend chart of "温度记录": one channel, any set of its sensors, over the
// last 10 min / 1 h / 8 h or everything, live from the readings or from a CSV
// file (the window's recording or `kv7200 read -f csv`). Each sensor is
// reduced to the minimum and maximum per pixel column before the chart sees
// it; 未接线 / 未识别 and missing readings break the line.
#include "acquisition/Reading.h"
#include "trend/TrendData.h"
#include "ui/Dialogs.h"

#include <QCategoryAxis>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QValueAxis>
#include <QWidget>
#include <optional>

namespace kvwin
{

// Wheel zooms the time axis about the pointer, a dragged box zooms into it,
// the right button drags the chart sideways.
class TrendChartView final : public QChartView
{
    Q_OBJECT
  public:
    explicit TrendChartView(QChart* chart, QWidget* parent = nullptr);

  signals:
    void zoomAbout(double timeMs, double factor);
    void panBy(double pixels);
    // A dragged box has zoomed the chart's axes.
    void boxZoomed();

  protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::optional<double> m_panFrom;
};

class TrendPanel final : public QWidget
{
    Q_OBJECT
  public:
    enum Window { Last10Min, LastHour, Last8Hours, All };

    explicit TrendPanel(Dialogs& dialogs, QWidget* parent = nullptr);

    void addReading(const kv::ChannelReading& reading);
    // A failed reading is a gap in every sensor it asked for.
    void addFailure(const kv::ChannelFailure& failure);
    // Shows the readings of a CSV file instead of the live ones; false (and a message) when unreadable.
    bool loadCsv(const QString& path);
    void showLive();
    // Reduces and hands the chart what it shows now.
    void redraw();
    // Back to the chosen time window.
    void resetZoom();
    bool exportPng(const QString& path);

    void setWindow(Window w) { cboTrendWindow->setCurrentIndex(int(w)); }
    // Ticks exactly these positions of the current channel.
    void selectSensors(const QList<int>& positions);
    void selectChannel(int address, int channel);

    [[nodiscard]] const kv::TrendStore& shownStore() const { return m_showFile ? m_file : m_live; }
    [[nodiscard]] QChart* chart() const { return m_chart; }
    // The line pieces drawn for a position (empty when it is not shown).
    [[nodiscard]] QList<QLineSeries*> seriesOf(int position) const;
    [[nodiscard]] std::pair<qint64, qint64> shownRange() const { return {m_t0, m_t1}; }
    [[nodiscard]] std::size_t pointsDrawn() const { return m_pointsDrawn; }

    QComboBox* cboTrendChannel = nullptr;
    QListWidget* lstTrendSensors = nullptr;
    QPushButton* cmdTrendAll = nullptr;
    QPushButton* cmdTrendNone = nullptr;
    QComboBox* cboTrendWindow = nullptr;
    QPushButton* cmdTrendLoad = nullptr;
    QPushButton* cmdTrendLive = nullptr;
    QPushButton* cmdTrendReset = nullptr;
    QPushButton* cmdTrendExport = nullptr;
    QLabel* lblTrendSource = nullptr;
    TrendChartView* chtTrend = nullptr;
    QTableWidget* tblTrendStats = nullptr;

    void cmdTrendLoad_Click();
    void cmdTrendExport_Click();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void fillChannels();
    void fillSensors();
    void scheduleRedraw();
    [[nodiscard]] std::optional<kv::TrendStore::Key> currentKey() const;
    [[nodiscard]] QList<int> checkedPositions() const;
    QLineSeries* pooled(std::size_t i);
    void labelTimeAxis(qint64 t0, qint64 t1);

    // A window left running for days must not grow: the last half hour at
    // one reading a second stays whole, older readings go into at most a
    // thousand min / max buckets per channel (10 x 160 sensors: about 13 MB).
    static constexpr kv::TrendLimits kLiveLimits{1800, 10, 1000, 16};

    Dialogs& m_dialogs;
    kv::TrendStore m_live;
    kv::TrendStore m_file;
    bool m_showFile = false;
    QChart* m_chart = nullptr;
    QCategoryAxis* m_axisX = nullptr; // time in local time, its ticks labelled by us
    QValueAxis* m_axisY = nullptr;
    std::vector<QLineSeries*> m_pool;
    std::map<int, QList<QLineSeries*>> m_drawn;
    std::optional<std::pair<qint64, qint64>> m_userRange;
    qint64 m_t0 = 0, m_t1 = 0;
    std::size_t m_pointsDrawn = 0;
    QTimer m_redrawSoon;
    QTimer m_liveRedraw; // live readings redraw at most once a second
};

} // namespace kvwin
