#pragma once
// CRC-16 of Modbus RTU: register FFFF, reflected polynomial A001, no final
// XOR; the low byte goes first on the wire.
#include "modbus/Bytes.h"

namespace kv
{

struct Crc {
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    friend bool operator==(const Crc&, const Crc&) = default;
};

// CRC over frame[0] .. frame[j] (j = 5 for the 8-byte frames, 12 for the serial-number write).
[[nodiscard]] Crc Crc16(ByteView frame, int j);
// CRC over the whole span.
[[nodiscard]] Crc crc16(ByteView data);
// The body followed by its CRC low and high byte.
[[nodiscard]] Bytes withCrc(ByteView body);
// True when the last two bytes are the CRC of the bytes before them (needs at least 3 bytes).
[[nodiscard]] bool crcMatches(ByteView frame);

} // namespace kv
