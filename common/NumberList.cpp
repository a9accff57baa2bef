#include "NumberList.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace kv
{

namespace
{

constexpr int kMaxSpan = 1 << 20;

enum class Kind { Digit, Comma, Dash, Blank, Other };

struct Token {
    Kind kind;
    std::size_t size; // bytes
    int digit = 0;
};

// The character at `i`, as the list sees it: the full-width and Chinese forms
// an input method gives count as their ASCII twins.
Token tokenAt(std::string_view s, std::size_t i)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    if (c >= '0' && c <= '9')
        return {Kind::Digit, 1, c - '0'};
    if (c == ',')
        return {Kind::Comma, 1};
    if (c == '-' || c == '~')
        return {Kind::Dash, 1};
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return {Kind::Blank, 1};
    if (i + 2 < s.size()) {
        if (c == 0xEF && b(1) == 0xBC && b(2) >= 0x90 && b(2) <= 0x99) // ０-９
            return {Kind::Digit, 3, b(2) - 0x90};
        if (c == 0xEF && b(1) == 0xBC && b(2) == 0x8C) // ，
            return {Kind::Comma, 3};
        if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x81) // 、
            return {Kind::Comma, 3};
        if (c == 0xEF && b(1) == 0xBC && b(2) == 0x8D) // －
            return {Kind::Dash, 3};
        if (c == 0xEF && b(1) == 0xBD && b(2) == 0x9E) // ～
            return {Kind::Dash, 3};
        if (c == 0xE2 && b(1) == 0x80 && b(2) == 0x93) // – (en dash)
            return {Kind::Dash, 3};
        if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) // the ideographic space
            return {Kind::Blank, 3};
    }
    return {Kind::Other, 1};
}

std::string_view trimBlanks(std::string_view s)
{
    for (;;) {
        if (s.empty())
            return s;
        const Token t = tokenAt(s, 0);
        if (t.kind != Kind::Blank)
            break;
        s.remove_prefix(t.size);
    }
    // From the back: the last blank is one byte, or the three of the ideographic space.
    for (;;) {
        if (s.empty())
            return s;
        if (s.size() >= 3 && tokenAt(s, s.size() - 3).kind == Kind::Blank &&
            tokenAt(s, s.size() - 3).size == 3) {
            s.remove_suffix(3);
            continue;
        }
        const Token t = tokenAt(s, s.size() - 1);
        if (t.kind != Kind::Blank || t.size != 1)
            return s;
        s.remove_suffix(1);
    }
}

// Digits only, at least one; values above `hi` stay above it without overflowing.
std::optional<long long> numberOf(std::string_view s, int hi)
{
    if (s.empty())
        return std::nullopt;
    long long v = 0;
    for (std::size_t i = 0; i < s.size();) {
        const Token t = tokenAt(s, i);
        if (t.kind != Kind::Digit)
            return std::nullopt;
        v = std::min<long long>(v * 10 + t.digit, static_cast<long long>(hi) + 1);
        i += t.size;
    }
    return v;
}

struct Item {
    NumberListFault fault = NumberListFault::None;
    long long first = 0;
    long long last = 0;
};

// One item without its blanks: a number or FIRST-LAST.
Item itemOf(std::string_view s, int lo, int hi, bool ranges)
{
    std::size_t dash = std::string_view::npos;
    std::size_t dashSize = 0;
    for (std::size_t i = 0; i < s.size();) {
        const Token t = tokenAt(s, i);
        if (t.kind == Kind::Dash) {
            if (dash != std::string_view::npos)
                return {NumberListFault::BadRange};
            dash = i;
            dashSize = t.size;
        }
        i += t.size;
    }
    Item out;
    if (dash == std::string_view::npos) {
        const auto v = numberOf(s, hi);
        if (!v)
            return {NumberListFault::NotANumber};
        out.first = out.last = *v;
    } else {
        if (!ranges)
            return {NumberListFault::RangeNotAllowed};
        const std::string_view left = trimBlanks(s.substr(0, dash));
        const std::string_view right = trimBlanks(s.substr(dash + dashSize));
        if (left.empty() || right.empty())
            return {NumberListFault::BadRange};
        const auto a = numberOf(left, hi);
        const auto b = numberOf(right, hi);
        if (!a || !b)
            return {NumberListFault::NotANumber};
        out.first = *a;
        out.last = *b;
    }
    if (out.first < lo || out.first > hi || out.last < lo || out.last > hi)
        return {NumberListFault::OutOfRange};
    if (out.first > out.last)
        return {NumberListFault::Backwards};
    return out;
}

NumberListRead refused(NumberListFault fault, std::string_view item)
{
    NumberListRead r;
    r.fault = fault;
    r.item = std::string(item);
    return r;
}

} // namespace

NumberListRead parseNumberList(std::string_view text, int lo, int hi, bool ranges)
{
    if (trimBlanks(text).empty())
        return refused(NumberListFault::Empty, {});
    // Each number is marked as it is taken; a span beyond any list's would only cost memory.
    if (lo < 0 || hi < lo || hi - lo >= kMaxSpan)
        return refused(NumberListFault::OutOfRange, trimBlanks(text));
    NumberListRead r;
    std::vector<bool> seen(static_cast<std::size_t>(hi - lo + 1), false);
    std::size_t start = 0;
    for (std::size_t i = 0;;) {
        const bool end = i >= text.size();
        const Token t = end ? Token{Kind::Comma, 0} : tokenAt(text, i);
        if (t.kind != Kind::Comma) {
            i += t.size;
            continue;
        }
        const std::string_view item = trimBlanks(text.substr(start, i - start));
        if (item.empty())
            return refused(end ? NumberListFault::TrailingComma : NumberListFault::EmptyItem, {});
        const Item v = itemOf(item, lo, hi, ranges);
        if (v.fault != NumberListFault::None)
            return refused(v.fault, item);
        for (long long n = v.first; n <= v.last; ++n) {
            if (!seen[static_cast<std::size_t>(n - lo)]) {
                seen[static_cast<std::size_t>(n - lo)] = true;
                r.values.push_back(static_cast<int>(n));
            }
        }
        if (end)
            return r;
        i += t.size;
        start = i;
    }
}

NumberListRead parseNumberRange(std::string_view text, int lo, int hi)
{
    for (std::size_t i = 0; i < text.size();) {
        const Token t = tokenAt(text, i);
        if (t.kind == Kind::Comma)
            return refused(NumberListFault::NotANumber, trimBlanks(text));
        i += t.size;
    }
    return parseNumberList(text, lo, hi, true);
}

std::string numberListWhy(const NumberListRead& r, int lo, int hi)
{
    const std::string item = "\"" + r.item + "\"";
    const std::string range = std::to_string(lo) + ".." + std::to_string(hi);
    switch (r.fault) {
    case NumberListFault::None:
        return {};
    case NumberListFault::Empty:
        return "it is empty";
    case NumberListFault::EmptyItem:
        return "an item is empty: two commas together, or one at the start";
    case NumberListFault::TrailingComma:
        return "it ends in a comma";
    case NumberListFault::NotANumber:
        return item + " is not a number";
    case NumberListFault::BadRange:
        return item + " is no range: a range is FIRST-LAST, such as 1-4";
    case NumberListFault::Backwards:
        return item + " runs backwards: the first number must not be above the last";
    case NumberListFault::OutOfRange:
        return item + " goes outside " + range;
    case NumberListFault::RangeNotAllowed:
        return item + " is a range; give single numbers separated by commas";
    }
    return {};
}

} // namespace kv
