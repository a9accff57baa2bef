#pragma once
// GBK, the code page Excel and Notepad write on a Chinese Windows, to and
// from UTF-8: through the system's converter (iconv; code page 936 on
// Windows), so the core carries no table of its own.
#include <optional>
#include <string>
#include <string_view>

namespace kv
{

// The text as UTF-8; nothing when it is not GBK (or the system cannot convert).
[[nodiscard]] std::optional<std::string> gbkToUtf8(std::string_view gbk);
// The text as GBK; nothing when it holds a character GBK lacks (or it is not UTF-8).
[[nodiscard]] std::optional<std::string> utf8ToGbk(std::string_view utf8);

} // namespace kv
