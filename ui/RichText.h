#pragma once
// The observation window's rich-text box. Its Text is read and written as a
// whole; writing it replaces all content and drops every range style set
// before, so only styling applied after the last write is seen. Font.Bold
// makes all text bold or plain, now and for text written later. Offsets
// (SelStart) count characters of Text, where a line break is CR LF.
//
// Handlers rewrite the text many times in a row (a list read appends line by
// line), so the document is rebuilt once, when control returns to the event
// loop or when someone looks at it, not on every write.
#include <QTextEdit>
#include <optional>
#include <vector>

namespace kvwin
{

class RichTextBox : public QTextEdit
{
    Q_OBJECT
  public:
    explicit RichTextBox(QWidget* parent = nullptr);

    void setText(const QString& text);
    [[nodiscard]] const QString& text() const { return m_text; }
    void appendText(const QString& more) { setText(m_text + more); }

    void setFontBold(bool bold);
    [[nodiscard]] bool fontBold() const { return m_bold; }

    // SelStart and SelLength, clamped to the text.
    void select(int start, int length);
    [[nodiscard]] int selStart() const { return m_selStart; }
    [[nodiscard]] int selLength() const { return m_selLength; }
    void setSelBold(bool bold);
    void setSelColor(int bgr);

    // What the document shows at a Text offset, after rendering.
    [[nodiscard]] int colorAt(int offset);
    [[nodiscard]] bool boldAt(int offset);

    // Brings the document up to date now.
    void render();
    // The next rendering shows the end of the text (a run of writes: the newest result stays in view).
    void showEndOnRender() { m_showEnd = true; }

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    struct RangeStyle {
        int start;
        int length;
        std::optional<bool> bold;
        std::optional<int> color;
    };
    void scheduleRender();
    [[nodiscard]] int docPos(int offset) const;

    QString m_text;
    bool m_bold = false;
    int m_selStart = 0;
    int m_selLength = 0;
    std::vector<RangeStyle> m_styles; // applied since the last write, in order
    bool m_dirty = false;
    bool m_scheduled = false;
    bool m_showEnd = false;
};

} // namespace kvwin
