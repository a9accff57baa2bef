#pragma once
// A module reached over the network, named as a port: tcp://HOST:PORT (the
// RTU frames as they are on a TCP connection, a serial device server in
// TCP-server mode), modbus-tcp://HOST[:502] (a Modbus TCP gateway: MBAP
// header instead of the CRC) and rfc2217://HOST:PORT (Telnet COM-port
// control, the line rate set on the remote port). HOST is a host name, an
// IPv4 address or an IPv6 address in brackets; nothing else is taken (no
// path, no user, no blanks): the name is handed to no shell and no file.
#include <optional>
#include <string>
#include <string_view>

namespace kv
{

struct NetTarget {
    enum class Kind { RtuOverTcp, ModbusTcp, Rfc2217 };
    Kind kind = Kind::RtuOverTcp;
    std::string host; // without the brackets of an IPv6 address
    int port = 0;

    // "tcp://10.0.0.5:4001" again, as given to the port.
    [[nodiscard]] std::string text() const;
    // "RTU over TCP 10.0.0.5:4001": what the port list and the messages show.
    [[nodiscard]] std::string description() const;
    // "10.0.0.5:4001", "[::1]:502".
    [[nodiscard]] std::string hostPort() const;
    // Whether the line rate is set from here: on the remote port over RFC 2217.
    // A device server in raw mode and a gateway run the line at their own.
    [[nodiscard]] bool setsLineRate() const { return kind == Kind::Rfc2217; }
};

inline constexpr int kModbusTcpPort = 502;

// Whether the name is meant as a network path (it has "://"): such a name is
// never opened as a device file, also when it is not a valid one.
[[nodiscard]] bool looksLikeNetTarget(std::string_view name);

// The target, or nothing with `why` (Chinese, for the user) saying what is wrong.
[[nodiscard]] std::optional<NetTarget> parseNetTarget(std::string_view name, std::string* why = nullptr);

} // namespace kv
