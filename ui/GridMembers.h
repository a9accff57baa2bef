#pragma once
// The display grid's value boxes and labels: light members of a control
// array that are not widgets. Each is a small object (found by objectName
// and its "index" like any member) holding text, fore colour, place and
// visibility; the group frame that holds them draws them. Thousands of
// line edits cost most of the start-up and every value written relaid and
// repainted a widget; a member now only marks its rectangle for repaint.
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

namespace kvwin
{

class GroupFrame;

class GridMember : public QObject
{
    Q_OBJECT
    // The same property name as setArrayIndex uses for widget members.
    Q_PROPERTY(int index READ index WRITE setIndex)
  public:
    [[nodiscard]] GroupFrame* container() const { return m_container; }
    [[nodiscard]] int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }

    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] int foreColor() const { return m_bgr; } // blue-green-red, as the handlers speak
    void setForeColor(int bgr);

    [[nodiscard]] QPoint pos() const { return m_rect.topLeft(); }
    [[nodiscard]] QSize size() const { return m_rect.size(); }
    [[nodiscard]] QRect geometry() const { return m_rect; }
    void move(const QPoint& p);
    void move(int x, int y) { move(QPoint(x, y)); }
    void resize(const QSize& s);
    void setGeometry(const QRect& r);

    // The container's font unless one was set.
    [[nodiscard]] QFont font() const;
    [[nodiscard]] bool hasOwnFont() const { return m_ownFont; }
    void setFont(const QFont& f);

    // Shown on the screen: its own flag and its container's.
    [[nodiscard]] bool isVisible() const;
    [[nodiscard]] bool isHidden() const { return !m_visible; }
    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }

    ~GridMember() override;

  protected:
    GridMember(GroupFrame* container, const QString& name, const QString& text, const QRect& place);
    // Tells a screen reader that the member came into view or left it.
    void tellShown(bool shown);
    // Takes over member 0's container, size, text, colour and font, hidden.
    GridMember(const GridMember& member0, int index);
    void setTextOnly(const QString& text);
    void repaint(const QRect& r) const;

  private:
    friend class GroupFrame;
    GroupFrame* m_container;
    QString m_text;
    QRect m_rect;
    QFont m_font;
    int m_index = 0;
    int m_bgr = 0;
    bool m_ownFont = false;
    bool m_visible = true;
};

// A read-only text box: Text read and written, ForeColor, Left, Top, Visible.
class ValueBox : public GridMember
{
    Q_OBJECT
  public:
    ValueBox(GroupFrame* container, const QString& name, const QString& text, const QRect& place);
    // A new member under `index`; it starts hidden.
    [[nodiscard]] static ValueBox* load(const ValueBox& member0, int index);

    void setText(const QString& text);
    void clear() { setText(QString()); }
    // A place in alarm: a red frame and corner over the box, besides the colour of its text.
    // `words` say the alarm to a screen reader (the box's description); empty when it clears.
    void setAlarmMark(bool on, const QString& words = {});
    [[nodiscard]] bool alarmMark() const { return m_alarmMark; }
    [[nodiscard]] const QString& alarmWords() const { return m_alarmWords; }
    // The label announcing this box (screen readers name the box by it).
    [[nodiscard]] class ValueLabel* label() const { return m_label; }
    void setLabel(ValueLabel* label) { m_label = label; }

  signals:
    void textChanged(const QString& text);

  private:
    ValueBox(const ValueBox& member0, int index);
    ValueLabel* m_label = nullptr;
    bool m_alarmMark = false;
    QString m_alarmWords;
};

class ValueLabel : public GridMember
{
    Q_OBJECT
  public:
    ValueLabel(GroupFrame* container, const QString& caption, const QRect& place);
    [[nodiscard]] static ValueLabel* load(const ValueLabel& member0, int index);
    void setText(const QString& text);

  private:
    ValueLabel(const ValueLabel& member0, int index);
};

// ForeColor of a value box (255 red, 0 black).
void setForeColor(ValueBox* box, int bgr);
[[nodiscard]] int foreColor(const ValueBox* box);

// A group frame that draws its value boxes and labels. A box clicked gets
// the focus mark; Ctrl+C and the context menu's "复制" copy its text. The
// boxes stand in columns of rowsPerColumn (in the order they were made):
// Left and Right move the mark to the neighbouring column, Up and Down
// within the column.
class GroupFrame : public QGroupBox
{
    Q_OBJECT
  public:
    GroupFrame(const QString& title, QWidget* parent);
    ~GroupFrame() override;

    [[nodiscard]] const std::vector<ValueBox*>& boxes() const { return m_boxes; }
    [[nodiscard]] const std::vector<ValueLabel*>& labels() const { return m_labels; }
    // The box with the focus mark (when the frame has focus), if any.
    [[nodiscard]] ValueBox* currentBox() const { return m_current; }
    void setCurrentBox(ValueBox* box);
    // The shown box at `p` (frame coordinates), if any.
    [[nodiscard]] ValueBox* boxAt(const QPoint& p) const;
    // Puts the current box's text on the clipboard.
    void copyCurrent() const;
    // 0: one column of every box (the arrows step through them all).
    void setRowsPerColumn(int rows) { m_rowsPerColumn = rows; }
    // Where a member's whole text is drawn (frame coordinates; may reach past a box too narrow for it).
    [[nodiscard]] QRect textRect(const GridMember* m) const;

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    friend class GridMember;
    friend class ValueBox;
    friend class ValueLabel;
    void adopt(ValueBox* box) { m_boxes.push_back(box); }
    void adopt(ValueLabel* label) { m_labels.push_back(label); }
    void forget(GridMember* m);
    [[nodiscard]] int frameWidth() const;
    void drawBox(QPainter& p, const ValueBox& box, bool marked, int fw);
    static constexpr int kBoxTextMargin = 2;
    [[nodiscard]] static QRect boxTextRect(const ValueBox& box, const QFontMetrics& fm, int fw);
    void tellMembersShown(bool shown);
    const QPixmap& panel(const QSize& size, bool focused);
    void moveCurrent(int step);
    void moveInGrid(int columnStep, int rowStep);

    std::vector<ValueBox*> m_boxes;
    std::vector<ValueLabel*> m_labels;
    ValueBox* m_current = nullptr;
    int m_rowsPerColumn = 0;
    // The sunken white field is the same for every box: drawn once per look.
    QPixmap m_panel[2];
};

} // namespace kvwin
