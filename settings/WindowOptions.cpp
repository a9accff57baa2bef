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
        if (name == "Rs485") {
            // "off" keeps its delays; an unusable value leaves the mode 关闭.
            const bool off = value.substr(0, 3) == "off";
            const std::string asMode = off ? "high" + std::string(value.substr(3)) : std::string(value);
            std::string why;
            const auto mode = parseRs485(asMode, why);
            o.rs485On = mode && !off;
            o.rs485 = mode ? *mode : Rs485Mode{};
        }
    }
    return o;
}

std::string windowOptionsText(const WindowOptions& options)
{
    std::string text = std::string("ReplyCompleteNext=") + (options.replyCompleteNext ? "1" : "0") + "\r\n";
    // A file of a window that never chose a mode stays as it was.
    if (options.rs485On || options.rs485 != Rs485Mode{})
        text += std::string("Rs485=") +
                (!options.rs485On              ? "off"
                 : options.rs485.rtsHighOnSend ? "high"
                                               : "low") +
                "," + std::to_string(options.rs485.beforeMs) + "," + std::to_string(options.rs485.afterMs) +
                "\r\n";
    return text;
}

} // namespace kv
