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

} // namespace kv
