#pragma once
// Hand scanners for the port texts (names, "9600,N,8,1"): the command-line
// tool reads them at every start, where a regular expression costs its compilation.
#include <QStringView>

#include <optional>

namespace kvlink
{

// Reads a text from its start, part by part.
class TextScan
{
  public:
    explicit TextScan(QStringView text) : m_text(text) {}

    [[nodiscard]] bool atEnd() const { return m_at == m_text.size(); }
    void skipBlanks()
    {
        while (m_at < m_text.size() &&
               (m_text[m_at] == u' ' || (m_text[m_at] >= u'\t' && m_text[m_at] <= u'\r')))
            ++m_at;
    }
    // Takes `word` in any case; false (nothing taken) when it does not come next.
    bool take(QStringView word)
    {
        if (m_text.size() - m_at < word.size() ||
            m_text.mid(m_at, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        m_at += word.size();
        return true;
    }
    // A run of ASCII digits of 1 to `maxDigits`; nothing when shorter or longer.
    // A longer run is refused before its value could overflow.
    std::optional<int> number(int maxDigits)
    {
        int value = 0, digits = 0;
        for (; m_at < m_text.size() && m_text[m_at] >= u'0' && m_text[m_at] <= u'9'; ++m_at, ++digits) {
            if (digits < maxDigits)
                value = value * 10 + (m_text[m_at].unicode() - u'0');
        }
        if (digits < 1 || digits > maxDigits)
            return std::nullopt;
        return value;
    }

  private:
    QStringView m_text;
    qsizetype m_at = 0;
};

} // namespace kvlink
