#include "common/NumText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kv
{

namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Whole numbers beyond this cannot be held in a long long; treating them as
// "not a whole number we can use" keeps every conversion free of overflow.
constexpr double kWholeLimit = 9.0e18;

std::optional<long long> toWhole(double v)
{
    if (!(v > -kWholeLimit && v < kWholeLimit))
        return std::nullopt;
    return static_cast<long long>(v);
}

template <typename T> std::optional<T> inRange(std::optional<long long> v)
{
    if (!v || *v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max())
        return std::nullopt;
    return static_cast<T>(*v);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string padTwo(std::string digits, bool negative)
{
    if (digits.size() < 2)
        digits.insert(0, 2 - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

} // namespace

std::optional<double> parseNumber(std::string_view text)
{
    text = trimBlanks(text);
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // Check the shape ourselves: from_chars alone would take "inf", "nan"
    // and other forms an operator never means.
    std::size_t digits = 0;
    bool point = false;
    for (char c : body) {
        if (isDigit(c)) {
            ++digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0)
        return std::nullopt;

    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::fixed);
    if (ec != std::errc{} || end != body.data() + body.size())
        return std::nullopt;
    return negative ? -value : value;
}

long long roundHalfEven(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= kWholeLimit)
        return static_cast<long long>(kWholeLimit);
    if (v <= -kWholeLimit)
        return -static_cast<long long>(kWholeLimit);
    const double lower = std::floor(v);
    const double diff = v - lower;
    auto result = static_cast<long long>(lower);
    if (diff > 0.5 || (diff == 0.5 && result % 2 != 0))
        ++result;
    return result;
}

std::optional<long long> floorNumber(std::string_view text)
{
    const auto v = parseNumber(text);
    if (!v)
        return std::nullopt;
    return toWhole(std::floor(*v));
}

std::optional<long long> roundEvenNumber(std::string_view text)
{
    const auto v = parseNumber(text);
    if (!v || !toWhole(*v))
        return std::nullopt;
    return roundHalfEven(*v);
}

std::optional<std::uint8_t> byteFloor(std::string_view text)
{
    return inRange<std::uint8_t>(floorNumber(text));
}

std::optional<std::uint8_t> byteRoundEven(std::string_view text)
{
    return inRange<std::uint8_t>(roundEvenNumber(text));
}

std::optional<std::int16_t> int16Floor(std::string_view text)
{
    return inRange<std::int16_t>(floorNumber(text));
}

std::optional<std::int16_t> int16RoundEven(std::string_view text)
{
    return inRange<std::int16_t>(roundEvenNumber(text));
}

std::string_view blankTrimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::optional<int> digitsNumber(std::string_view text, int lo, int hi, std::size_t digits)
{
    if (text.empty() || text.size() > digits)
        return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi)
        return std::nullopt;
    return v;
}

std::optional<std::uint8_t> hexByte(std::string_view text)
{
    text = trimBlanks(text);
    if (text.empty() || text.size() > 2)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + d;
    }
    return static_cast<std::uint8_t>(value);
}

std::string decimal(long long v)
{
    return std::to_string(v);
}

std::string format00(std::string_view text)
{
    const auto v = parseNumber(text);
    if (!v)
        return std::string(text);
    // std::round takes halves away from zero, as the "00" format does.
    const double whole = std::round(*v);
    if (whole == 0.0)
        return "00"; // also for -0.4, which rounds to negative zero
    // Printed from the double so that even a very long digit string keeps its size.
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(whole), std::chars_format::fixed, 0);
    if (ec != std::errc{})
        return std::string(text);
    return padTwo(std::string(buffer, end), whole < 0);
}

std::string format00(long long v)
{
    // Through unsigned so that the smallest long long has a magnitude too.
    const unsigned long long magnitude =
        v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    return padTwo(std::to_string(magnitude), v < 0);
}

} // namespace kv
