#include "common/NetTarget.h"

#include <array>
#include <cctype>

namespace kv
{

namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAlnum(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A DNS host name (RFC 1123): dot-separated labels of letters, digits and
// inner hyphens, 1 to 63 characters each, 253 in all. A dotted IPv4 address is one too.
bool isHostName(std::string_view h)
{
    if (h.empty() || h.size() > 253)
        return false;
    if (h.back() == '.')
        h.remove_suffix(1); // the root's dot is allowed
    std::size_t start = 0;
    while (start <= h.size()) {
        const std::size_t dot = h.find('.', start);
        const std::string_view label = h.substr(start, dot == std::string_view::npos ? h.npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label)
            if (!isAlnum(c) && c != '-')
                return false;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // All digits and dots: then it must be a real IPv4 address.
    bool numeric = true;
    for (char c : h)
        numeric = numeric && (isDigit(c) || c == '.');
    if (!numeric)
        return true;
    int parts = 0;
    std::size_t i = 0;
    while (i < h.size()) {
        std::size_t j = i;
        int value = 0;
        while (j < h.size() && isDigit(h[j]) && j - i < 4)
            value = value * 10 + (h[j++] - '0');
        if (j == i || j - i > 3 || value > 255)
            return false;
        ++parts;
        if (j < h.size() && h[j] != '.')
            return false;
        i = j + 1;
    }
    return parts == 4;
}

// Hexadecimal groups and colons (one "::" at most), an IPv4 tail allowed.
bool isIpv6(std::string_view h)
{
    if (h.size() < 2 || h.size() > 45)
        return false;
    int groups = 0;
    bool gap = false;
    std::size_t i = 0;
    if (h.substr(0, 2) == "::") {
        gap = true;
        i = 2;
    } else if (h.front() == ':') {
        return false;
    }
    while (i < h.size()) {
        std::size_t j = i;
        while (j < h.size() && std::isxdigit(static_cast<unsigned char>(h[j])))
            ++j;
        if (j < h.size() && h[j] == '.') {
            // The last 32 bits as an IPv4 address.
            if (!isHostName(h.substr(i)) || !isDigit(h[i]))
                return false;
            groups += 2;
            break;
        }
        if (j == i || j - i > 4)
            return false;
        ++groups;
        if (j == h.size())
            break;
        if (h[j] != ':')
            return false;
        if (j + 1 < h.size() && h[j + 1] == ':') {
            if (gap)
                return false;
            gap = true;
            i = j + 2;
            if (i == h.size())
                break;
        } else {
            i = j + 1;
            if (i == h.size())
                return false;
        }
    }
    return gap ? groups < 8 : groups == 8;
}

bool fail(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
    return false;
}

struct Scheme {
    std::string_view prefix;
    NetTarget::Kind kind;
    std::string_view name;
};

constexpr std::array<Scheme, 3> kSchemes{{
    {"tcp://", NetTarget::Kind::RtuOverTcp, "RTU over TCP"},
    {"modbus-tcp://", NetTarget::Kind::ModbusTcp, "Modbus TCP"},
    {"rfc2217://", NetTarget::Kind::Rfc2217, "RFC 2217"},
}};

} // namespace

bool looksLikeNetTarget(std::string_view name)
{
    return name.find("://") != std::string_view::npos;
}

std::optional<NetTarget> parseNetTarget(std::string_view name, std::string* why)
{
    NetTarget t;
    const Scheme* scheme = nullptr;
    for (const Scheme& s : kSchemes) {
        if (name.size() >= s.prefix.size()) {
            bool same = true;
            for (std::size_t i = 0; i < s.prefix.size(); ++i)
                same = same && std::tolower(static_cast<unsigned char>(name[i])) == s.prefix[i];
            if (same)
                scheme = &s;
        }
    }
    if (!scheme) {
        fail(why, "不支持的网络地址（可用：tcp://主机:端口、modbus-tcp://主机[:502]、rfc2217://主机:端口）");
        return std::nullopt;
    }
    t.kind = scheme->kind;
    std::string_view rest = name.substr(scheme->prefix.size());
    std::string_view host;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            fail(why, "IPv6 地址缺少“]”");
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
        if (!isIpv6(host)) {
            fail(why, "主机名无效");
            return std::nullopt;
        }
        if (!rest.empty() && rest.front() != ':') {
            fail(why, "端口号前应为“:”");
            return std::nullopt;
        }
        port = rest.empty() ? rest : rest.substr(1);
        if (rest.empty())
            port = std::string_view();
        else if (port.empty()) {
            fail(why, "端口号无效（1 到 65535）");
            return std::nullopt;
        }
    } else {
        const std::size_t colon = rest.rfind(':');
        host = colon == std::string_view::npos ? rest : rest.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = rest.substr(colon + 1);
            if (port.empty()) {
                fail(why, "端口号无效（1 到 65535）");
                return std::nullopt;
            }
        }
        if (!isHostName(host)) {
            fail(why, "主机名无效");
            return std::nullopt;
        }
    }
    if (port.empty()) {
        if (t.kind != NetTarget::Kind::ModbusTcp) {
            fail(why, "缺少端口号（主机:端口）");
            return std::nullopt;
        }
        t.port = kModbusTcpPort;
    } else {
        int value = 0;
        for (char c : port) {
            if (!isDigit(c) || port.size() > 5) {
                fail(why, "端口号无效（1 到 65535）");
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535) {
            fail(why, "端口号无效（1 到 65535）");
            return std::nullopt;
        }
        t.port = value;
    }
    t.host = std::string(host);
    return t;
}

std::string NetTarget::hostPort() const
{
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string NetTarget::text() const
{
    for (const Scheme& s : kSchemes)
        if (s.kind == kind)
            return std::string(s.prefix) + hostPort();
    return hostPort();
}

std::string NetTarget::description() const
{
    for (const Scheme& s : kSchemes)
        if (s.kind == kind)
            return std::string(s.name) + " " + hostPort();
    return hostPort();
}

} // namespace kv
