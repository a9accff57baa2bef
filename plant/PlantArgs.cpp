#include "plant/PlantArgs.h"

#include <charconv>
#include <vector>

#include <algorithm>

namespace kv
{

std::optional<Tag> parseTag(std::string_view text, std::string& error)
{
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) {
        error = "expected KEY=VALUE";
        return std::nullopt;
    }
    Tag t{std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
    error = tagProblem(t.key, t.value);
    if (!error.empty())
        return std::nullopt;
    return t;
}

std::optional<ListenAddress> parseListenAddress(std::string_view text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || text.size() > 300)
        return std::nullopt;
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int n = std::stoi(std::string(port));
    if (n < 1 || n > 65535)
        return std::nullopt;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
            return std::nullopt;
    } else if (host.find_first_of(":[]") != std::string_view::npos) {
        return std::nullopt; // an IPv6 address goes in brackets
    }
    // A host name or an address: letters, digits, dots and dashes only.
    if (std::any_of(host.begin(), host.end(), [](char c) {
            return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '-' || c == ':');
        }))
        return std::nullopt;
    return ListenAddress{std::string(host), n};
}

std::optional<Rs485Mode> parseRs485(std::string_view text, std::string& error)
{
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t comma = text.find(',', at);
        parts.push_back(
            text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
        if (comma == std::string_view::npos)
            break;
        at = comma + 1;
    }
    Rs485Mode m;
    if ((parts.size() != 1 && parts.size() != 3) || (parts[0] != "high" && parts[0] != "low")) {
        error = "expected high or low (the level of RTS while sending), then optionally ,BEFORE,AFTER in ms";
        return std::nullopt;
    }
    m.rtsHighOnSend = parts[0] == "high";
    for (std::size_t i = 1; i < parts.size(); ++i) {
        int v = 0;
        const auto r = std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), v);
        if (parts[i].empty() || r.ec != std::errc() || r.ptr != parts[i].data() + parts[i].size() || v < 0 ||
            v > 100) {
            error = "the delays before and after sending must be 0..100 ms";
            return std::nullopt;
        }
        (i == 1 ? m.beforeMs : m.afterMs) = v;
    }
    return m;
}

} // namespace kv
