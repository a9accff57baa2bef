#pragma once
// Serial numbers as text, their validity, and the serial-number file format.
#include "modbus/Bytes.h"
#include "modbus/Frames.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv
{

// The one-wire CRC-8 (Maxim/Dallas, x^8+x^5+x^4+1, reflected 0x8C, initial 0)
// of the bytes: a sensor number's eighth byte is this over its first seven.
[[nodiscard]] std::uint8_t oneWireCrc8(ByteView bytes);

// Eight bytes as two-digit upper-case groups joined by single blanks (23 characters).
[[nodiscard]] std::string snText(ByteView eightBytes);
// Split at every single blank: two blanks in a row give an empty field.
// An empty text has no fields at all.
[[nodiscard]] std::vector<std::string> splitBlanks(std::string_view line);
// The eight bytes of an entry, field j trimmed and read as a hexadecimal byte;
// nothing when it has fewer than eight fields or a field is not a byte.
[[nodiscard]] std::optional<SerialNumber> snBytes(std::string_view entry);

// Validity of an imported line: field 0 "28", fields 5 and 6 "00", fields 1
// and 2 not both "00" (exact text). Nothing when the line has fewer than seven
// fields and so cannot be judged.
[[nodiscard]] std::optional<bool> judgeSnLine(std::string_view line);

// The file the save writes: the count line, then each entry between double
// quotes, every line ended by CR LF.
[[nodiscard]] std::string snFileText(long long count, const std::vector<std::string>& entries);

// Reads a file the way the import does: a sequence of fields. A field starts
// after leading blanks and ends at a comma or the end of its line (an empty
// line is an empty field); a field that begins with a double quote runs to the
// next double quote, which is not part of it, and whatever follows it up to
// the next comma or line end is skipped. Blanks at the end of an unquoted
// field are dropped. Lines end in CR LF, LF or CR.
class SnFieldReader
{
  public:
    explicit SnFieldReader(std::string content);
    // The next field, or nothing at the end of the file.
    [[nodiscard]] std::optional<std::string> next();
    // The next field as a 16-bit count: not a number gives 0; nothing when the
    // file is empty or the number does not fit 16 bits.
    [[nodiscard]] std::optional<std::int16_t> nextCount();

  private:
    std::string m_text;
    std::size_t m_pos = 0;
};

// A whole file as the command-line tool reads it: the counted entries, or a
// message (Chinese) saying what is wrong with it. A count below 0 or above
// maxCount, a missing line, a line with fewer than seven groups and an entry
// that is not eight hexadecimal bytes are all the one format error; a first
// field that is not a number counts as 0 entries.
struct SnFile {
    std::vector<std::string> entries;
    std::string error;
};
[[nodiscard]] SnFile parseSnFile(std::string content, int maxCount = 255);

// Why a reply to a serial-number command (list read, read-in, search) cannot
// be taken, in words ("CRC错误", "不完整"); empty when it is sound. A table
// corrupted on the line, saved and later written back, would plant wrong
// numbers in a module: these replies are judged as readings are.
[[nodiscard]] std::string snReplyFault(ByteView reply);

} // namespace kv
