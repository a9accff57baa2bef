#include "common/CsvRows.h"

namespace kv
{

std::string csvField(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

std::string csvLineText(int line)
{
    return "第" + std::to_string(line) + "行：";
}

std::optional<CsvRow> CsvRows::next()
{
    if (m_pos >= m_text.size() || !m_error.empty())
        return std::nullopt;
    CsvRow row;
    row.line = m_line;
    for (;;) {
        std::string field;
        if (!readField(field))
            return std::nullopt;
        row.fields.push_back(std::move(field));
        if (m_pos >= m_text.size())
            return row;
        const char c = m_text[m_pos];
        if (c == ',') {
            ++m_pos;
            continue;
        }
        // A line end: CR LF, LF or CR.
        ++m_pos;
        if (c == '\r' && m_pos < m_text.size() && m_text[m_pos] == '\n')
            ++m_pos;
        ++m_line;
        return row;
    }
}

void CsvRows::fail(int line, const char* why)
{
    m_error = csvLineText(line) + why;
    m_errorLine = line;
}

bool CsvRows::atFieldEnd() const
{
    return m_pos >= m_text.size() || m_text[m_pos] == ',' || m_text[m_pos] == '\r' || m_text[m_pos] == '\n';
}

bool CsvRows::readField(std::string& field)
{
    std::size_t p = m_pos;
    while (p < m_text.size() && isBlank(m_text[p]))
        ++p;
    if (p < m_text.size() && m_text[p] == '"') {
        const int openLine = m_line;
        m_pos = p + 1;
        for (;;) {
            if (m_pos >= m_text.size()) {
                fail(openLine, "引号没有结束");
                return false;
            }
            const char c = m_text[m_pos++];
            if (c == '"') {
                if (m_pos < m_text.size() && m_text[m_pos] == '"') {
                    field += '"';
                    ++m_pos;
                    continue;
                }
                break;
            }
            if (c == '\n' || (c == '\r' && (m_pos >= m_text.size() || m_text[m_pos] != '\n')))
                ++m_line;
            field += c;
        }
        while (m_pos < m_text.size() && isBlank(m_text[m_pos]))
            ++m_pos;
        if (!atFieldEnd()) {
            fail(m_line, "引号后有多余的字符");
            return false;
        }
        return true;
    }
    while (!atFieldEnd())
        field += m_text[m_pos++];
    return true;
}

} // namespace kv
