#pragma once
// Lists of numbers as an operator types them for channels and addresses
// ("1,3,5-7"), in the window's boxes and on the command line alike. No Qt.
// Texts are UTF-8.
//
// The rules, one for every caller:
// - items are separated by commas: ',' or the Chinese '，' and '、';
// - an item is a number or a range FIRST-LAST, the dash '-', '－', '–', '~' or
//   '～'; digits may be full-width (０-９); leading zeros are taken ("01" is 1);
// - blanks (spaces, tabs, the ideographic space) around items and dashes are
//   taken, inside a number they are not ("1 0" is refused, not read as 10);
// - each number repeated is kept once, at its first place ("2,2,1-3" is 2 1 3);
// - refused, with the reason: an empty text, an empty item ("1,,2", ",1"), a
//   comma at the end ("1,2,"), a range that runs backwards ("5-3"), a dash
//   without both numbers ("-", "3-", "-3", "1-2-3"), anything else in an item
//   ("x", "+1", "1.5"), a number outside lo..hi (huge ones included).
#include <string>
#include <string_view>
#include <vector>

namespace kv
{

enum class NumberListFault {
    None,
    Empty,          // nothing but blanks
    EmptyItem,      // two commas together, or one at the start
    TrailingComma,  // a comma at the end
    NotANumber,     // an item that is neither a number nor a range
    BadRange,       // a dash without a number on each side, or two dashes
    Backwards,      // FIRST above LAST
    OutOfRange,     // a number outside lo..hi
    RangeNotAllowed // a range where only single numbers are taken
};

struct NumberListRead {
    std::vector<int> values; // in the order given, each once; never empty when ok()
    NumberListFault fault = NumberListFault::None;
    std::string item; // the item at fault, as typed, without its blanks
    [[nodiscard]] bool ok() const { return fault == NumberListFault::None; }
};

// 0 <= lo <= hi, and hi - lo below 2^20 (channels, addresses, positions, rates): every
// number is refused otherwise. With `ranges` false, "1-4" is refused (a list of baud rates, say).
[[nodiscard]] NumberListRead parseNumberList(std::string_view text, int lo, int hi, bool ranges = true);

// One number or one range (values: FIRST..LAST); a comma is not a number.
[[nodiscard]] NumberListRead parseNumberRange(std::string_view text, int lo, int hi);

// Why a list was refused, in English for the command line: "\"5-3\" runs backwards (write 3-5)".
[[nodiscard]] std::string numberListWhy(const NumberListRead& r, int lo, int hi);

} // namespace kv
