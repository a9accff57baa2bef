#pragma once
// Text-to-number conversions the window's boxes rely on. Every box is read
// afresh when a command runs, so each command decides here how its text
// becomes a byte or a count. No Qt: the window, the simulator and the
// command-line tool share these rules. Texts are UTF-8.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv
{

// A decimal number as an operator types it: optional blanks around it, an
// optional sign, digits with an optional fraction ("2.7", "-0.5", ".5",
// "01"). No exponent, no hexadecimal, no thousands separator. Empty or any
// other text is not a number.
[[nodiscard]] std::optional<double> parseNumber(std::string_view text);

// Rounded down to the next whole number at or below it (2.7 -> 2, -0.5 -> -1).
[[nodiscard]] std::optional<long long> floorNumber(std::string_view text);
// Rounded to the nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
[[nodiscard]] std::optional<long long> roundEvenNumber(std::string_view text);
[[nodiscard]] long long roundHalfEven(double v);

// A byte 0..255 from the text, or nothing when the text is not a number or
// the whole number falls outside 0..255.
[[nodiscard]] std::optional<std::uint8_t> byteFloor(std::string_view text);
[[nodiscard]] std::optional<std::uint8_t> byteRoundEven(std::string_view text);

// A signed 16-bit value, rounded as named, or nothing when out of range.
[[nodiscard]] std::optional<std::int16_t> int16Floor(std::string_view text);
[[nodiscard]] std::optional<std::int16_t> int16RoundEven(std::string_view text);

// A byte written in hexadecimal, 1 or 2 digits after optional blanks
// ("28", "0", "ff", " 0A "); anything else (3 digits, empty, "G1") is nothing.
[[nodiscard]] std::optional<std::uint8_t> hexByte(std::string_view text);

// A count written in a file's column: 1..`digits` plain digits (no sign, blank
// or fraction; leading zeros count as digits) within lo..hi; nothing otherwise.
[[nodiscard]] std::optional<int> digitsNumber(std::string_view text, int lo, int hi, std::size_t digits);

// `text` without the blanks and tabs around it.
[[nodiscard]] std::string_view blankTrimmed(std::string_view text);

// A number as decimal text without leading zeros or blanks ("-5", "40").
[[nodiscard]] std::string decimal(long long v);

// The "00" number format: a numeric text becomes a whole number (halves
// away from zero) of at least two digits ("1" -> "01", "160" -> "160",
// "-5" -> "-05"); a text that is not a number is returned unchanged.
[[nodiscard]] std::string format00(std::string_view text);
[[nodiscard]] std::string format00(long long v);

} // namespace kv
