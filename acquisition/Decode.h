#pragma once
// Temperature registers: hundredths of a degree, two status words.
#include "modbus/Bytes.h"
#include <optional>
#include <string>
#include <vector>

namespace kv
{

inline constexpr int kNotWired = -17710;      // raw BAD2
inline constexpr int kNotRecognised = -19310; // raw B492

// FFFF -> 0; 0..40000 -> as is; above 40000 -> raw - 65536.
[[nodiscard]] int decodeRaw(std::uint16_t raw);
// "未接线", "未识别", or the value / 100 in the "#0.00" format ("25.12", "-0.05").
[[nodiscard]] std::string temperatureText(int decoded);
// "#0.00" of value / 100: at least one digit before the point, two after it.
[[nodiscard]] std::string hundredthsText(int value);

// The registers a reply carries for decoding, as the window decodes them:
// register k is bytes 3+2k, 4+2k and is taken only while two more bytes
// follow it; at most maxCount registers. Empty for replies under 6 bytes.
[[nodiscard]] std::vector<std::uint16_t> replyRegisters(ByteView reply, int maxCount);

} // namespace kv
