#include "settings/WindowOptions.h"

#include "common/Utf8Bom.h"

namespace kv
{

namespace
{
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}
} // namespace

WindowOptions parseWindowOptions(std::string_view content)
{
    content = withoutUtf8Bom(content);
    WindowOptions o;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        const std::string_view line = trimmed(content.substr(0, end));
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view name = trimmed(line.substr(0, eq));
        const std::string_view value = trimmed(line.substr(eq + 1));
        if (name == "ReplyCompleteNext" && (value == "0" || value == "1"))
            o.replyCompleteNext = value == "1";
    }
    return o;
}

std::string windowOptionsText(const WindowOptions& options)
{
    return std::string("ReplyCompleteNext=") + (options.replyCompleteNext ? "1" : "0") + "\r\n";
}

} // namespace kv
