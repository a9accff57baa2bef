#pragma once
// The hexadecimal texts every request and reply is shown as.
#include "modbus/Bytes.h"
#include <string>

namespace kv
{

// Two upper-case hexadecimal digits: 0 -> "00", 10 -> "0A", 255 -> "FF".
[[nodiscard]] std::string FormatHex(std::uint8_t b);
// Echo of a request: each byte followed by one blank ("01 03 ... 0A ").
[[nodiscard]] std::string echoText(ByteView bytes);
// Dump of a reply: one blank before each byte (" 01 03 04 ...").
[[nodiscard]] std::string dumpText(ByteView bytes);

} // namespace kv
