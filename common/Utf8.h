#pragma once
// Whether outside text (a names file, a tag given on the command line) is
// well-formed UTF-8 before it is shown, stored or published.
#include <cstddef>
#include <string>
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

// A file name as the system gives it (bytes, mostly UTF-8, but a name from a
// Windows share may be GBK) as UTF-16 and back, without loss: a byte of no
// well-formed sequence becomes the lone surrogate U+DC00 + byte (as Python's
// "surrogateescape"), which no well-formed name holds, and goes back as that
// byte. Any other lone surrogate goes out as U+FFFD.
[[nodiscard]] std::u16string fileNameToUtf16(std::string_view bytes);
[[nodiscard]] std::string fileNameFromUtf16(std::u16string_view name);
// A message that may hold such a name, as UTF-8 for a terminal or a log:
// each byte of no well-formed sequence as \xHH (a GBK "序" reads \xD0\xF2),
// where plain UTF-8 would show U+FFFD.
[[nodiscard]] std::string messageFromUtf16(std::u16string_view text);

} // namespace kv
