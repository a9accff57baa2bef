#pragma once
// RFC 4180 rows of a hand-made table (sensor names, alarm rules): quoted fields
// may hold commas, doubled quotes and line ends; blanks before an opening quote
// and after a closing one are allowed. Line ends are CR LF, LF or CR. No Qt.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv
{

struct CsvRow {
    std::vector<std::string> fields; // as written, blanks of unquoted fields kept
    int line = 0;                    // where the row starts, from 1
};

// A field as a CSV file holds it: quoted (quotes doubled inside) when it has a
// comma, a quote or a line end, else as it is.
[[nodiscard]] std::string csvField(std::string_view text);

// "第3行：", the start of a message about that line.
[[nodiscard]] std::string csvLineText(int line);

// Reads the rows one at a time, so a caller can stop at the first bad row before
// a quote further on that does not close. The text must outlive the reader.
class CsvRows
{
  public:
    explicit CsvRows(std::string_view text) : m_text(text) {}

    // The next row; nothing at the end, or on an error (then error() says why).
    [[nodiscard]] std::optional<CsvRow> next();

    // "第N行：引号没有结束" (N: where the quote opened) or "第N行：引号后有多余的字符"; empty: none.
    [[nodiscard]] const std::string& error() const { return m_error; }
    [[nodiscard]] int errorLine() const { return m_errorLine; }

  private:
    void fail(int line, const char* why);
    [[nodiscard]] bool atFieldEnd() const;
    bool readField(std::string& field);

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
    std::string m_error;
    int m_errorLine = 0;
};

} // namespace kv
