#include "ui/RichText.h"

#include "ui/Contrast.h"

#include "ui/Toolkit.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>

namespace kvwin
{

RichTextBox::RichTextBox(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void RichTextBox::setText(const QString& text)
{
    m_text = text;
    m_styles.clear();
    m_selStart = 0;
    m_selLength = 0;
    scheduleRender();
}

void RichTextBox::setFontBold(bool bold)
{
    m_bold = bold;
    // Font.Bold restyles all text, so earlier range boldness is overridden.
    for (auto& s : m_styles)
        s.bold.reset();
    scheduleRender();
}

void RichTextBox::select(int start, int length)
{
    m_selStart = std::clamp(start, 0, int(m_text.size()));
    m_selLength = std::clamp(length, 0, int(m_text.size()) - m_selStart);
}

void RichTextBox::setSelBold(bool bold)
{
    m_styles.push_back({m_selStart, m_selLength, bold, std::nullopt});
    scheduleRender();
}

void RichTextBox::setSelColor(int bgr)
{
    m_styles.push_back({m_selStart, m_selLength, std::nullopt, bgr});
    scheduleRender();
}

int RichTextBox::docPos(int offset) const
{
    // CR LF is one paragraph break in the document; a lone CR or LF is one too.
    int pos = 0;
    for (int i = 0; i < offset && i < m_text.size(); ++i) {
        if (m_text[i] == u'\r' && i + 1 < m_text.size() && m_text[i + 1] == u'\n')
            continue;
        ++pos;
    }
    return pos;
}

void RichTextBox::scheduleRender()
{
    m_dirty = true;
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        render();
    });
    viewport()->update();
}

void RichTextBox::render()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    QString plain = m_text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(u'\r', u'\n');
    document()->setPlainText(plain);

    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextCharFormat base;
    base.setFontWeight(m_bold ? QFont::Bold : QFont::Normal);
    // Black and the handlers' colours, lightened on a dark desktop.
    const QColor ground = palette().color(QPalette::Base);
    base.setForeground(readableOn(colorFromBgr(kBlack), ground));
    all.mergeCharFormat(base);

    for (const auto& s : m_styles) {
        if (s.length <= 0)
            continue;
        QTextCursor c(document());
        c.setPosition(docPos(s.start));
        c.setPosition(docPos(s.start + s.length), QTextCursor::KeepAnchor);
        QTextCharFormat f;
        if (s.bold)
            f.setFontWeight(*s.bold ? QFont::Bold : QFont::Normal);
        if (s.color)
            f.setForeground(readableOn(colorFromBgr(*s.color), ground));
        c.mergeCharFormat(f);
    }
}

void RichTextBox::paintEvent(QPaintEvent* e)
{
    render();
    QTextEdit::paintEvent(e);
}

int RichTextBox::colorAt(int offset)
{
    render();
    QTextCursor c(document());
    c.setPosition(docPos(offset) + 1 <= document()->characterCount() - 1 ? docPos(offset) + 1
                                                                         : docPos(offset));
    return bgrFromColor(c.charFormat().foreground().color());
}

bool RichTextBox::boldAt(int offset)
{
    render();
    QTextCursor c(document());
    c.setPosition(docPos(offset) + 1 <= document()->characterCount() - 1 ? docPos(offset) + 1
                                                                         : docPos(offset));
    return c.charFormat().fontWeight() >= QFont::Bold;
}

} // namespace kvwin
