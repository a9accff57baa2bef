#pragma once
// The window's own choices beside comm.set and ModSet.set, which keep their
// formats: options.set, one "name=value" a line. Unknown names and broken
// lines are skipped, so an older or newer tool reads what it knows.
#include "plant/PlantArgs.h"

#include <string>
#include <string_view>

namespace kv
{

inline constexpr const char* kWindowOptionsFile = "options.set";

struct WindowOptions {
    // "应答完整即读下一通道": a pass reads the next channel as soon as a reply is whole.
    bool replyCompleteNext = false;
    // "RS-485模式": the kernel's RS-485 mode set when the port opens; the delays are kept while 关闭.
    bool rs485On = false;
    Rs485Mode rs485;
    friend bool operator==(const WindowOptions&, const WindowOptions&) = default;
};

[[nodiscard]] WindowOptions parseWindowOptions(std::string_view content);
// "ReplyCompleteNext=1\r\n", then "Rs485=high,0,1\r\n" (off,B,A while 关闭) unless 关闭 with no delays.
[[nodiscard]] std::string windowOptionsText(const WindowOptions& options);

} // namespace kv
