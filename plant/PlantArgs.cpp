#include "plant/PlantArgs.h"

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

} // namespace kv
