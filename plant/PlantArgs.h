#pragma once
// The collector's command-line values that name where things go: a tag
// (KEY=VALUE) and the address /metrics is served on (HOST:PORT). Pure parsing.
#include "plant/PlantText.h"

#include <optional>
#include <string>
#include <string_view>

namespace kv
{

// KEY=VALUE; `error` says why not when it is unusable (see tagProblem).
[[nodiscard]] std::optional<Tag> parseTag(std::string_view text, std::string& error);

struct ListenAddress {
    std::string host; // empty: every address
    int port = 0;
};
// HOST:PORT, [IPv6]:PORT or :PORT, the port 1..65535. Nothing when unusable.
[[nodiscard]] std::optional<ListenAddress> parseListenAddress(std::string_view text);

// --rs485 RTS[,BEFORE,AFTER]: the kernel's RS-485 mode for an on-board UART with a transceiver.
// RTS is `high` or `low`, the level of RTS while sending (the other one after it); BEFORE and AFTER
// are the delays in ms (0..100) between switching RTS and the first byte, and after the last.
struct Rs485Mode {
    bool rtsHighOnSend = true;
    int beforeMs = 0;
    int afterMs = 0;
    friend bool operator==(const Rs485Mode&, const Rs485Mode&) = default;
};
// Nothing, with `error` set, when unusable.
[[nodiscard]] std::optional<Rs485Mode> parseRs485(std::string_view text, std::string& error);

} // namespace kv
