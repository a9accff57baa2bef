#pragma once
// The time bytes take on a serial line: 10 bits a byte (start, 8 data,
// stop), rounded up to whole microseconds, so that a wait built on it never
// ends before the bytes can have come.
#include <chrono>

namespace kv
{

inline constexpr long long kDefaultBaud = 9600;

// 9600 baud when baud < 1; nothing for bytes < 1.
[[nodiscard]] constexpr std::chrono::microseconds wireTime(long long bytes, long long baud)
{
    const long long rate = baud > 0 ? baud : kDefaultBaud;
    const long long bits = (bytes > 0 ? bytes : 0) * 10;
    return std::chrono::microseconds((bits * 1'000'000 + rate - 1) / rate);
}

} // namespace kv
