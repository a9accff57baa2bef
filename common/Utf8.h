#pragma once
// Whether outside text (a names file, a tag given on the command line) is
// well-formed UTF-8 before it is shown, stored or published.
#include <cstddef>
#include <string_view>

namespace kv
{

// The end of the longest well-formed UTF-8 prefix (no overlong forms, no
// surrogates, nothing above U+10FFFF).
[[nodiscard]] std::size_t utf8End(std::string_view text);

[[nodiscard]] inline bool isUtf8(std::string_view text)
{
    return utf8End(text) == text.size();
}

} // namespace kv
