#pragma once
// The UTF-8 byte-order mark that Windows editors (Notepad, Excel) put at the
// start of a text file they save as UTF-8. Every file the tools read is read
// as if it were not there.
#include <string_view>

namespace kv
{

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

[[nodiscard]] constexpr std::string_view withoutUtf8Bom(std::string_view text)
{
    return text.starts_with(kUtf8Bom) ? text.substr(kUtf8Bom.size()) : text;
}

} // namespace kv
