#include "modbus/Crc.h"

#include <algorithm>

namespace kv
{

namespace
{

std::uint16_t crcRegister(ByteView data)
{
    std::uint16_t reg = 0xFFFF;
    for (std::uint8_t byte : data) {
        reg ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = (reg & 1U) != 0;
            reg = static_cast<std::uint16_t>(reg >> 1);
            if (carry)
                reg ^= 0xA001;
        }
    }
    return reg;
}

Crc split(std::uint16_t reg)
{
    return Crc{static_cast<std::uint8_t>(reg & 0xFF), static_cast<std::uint8_t>(reg >> 8)};
}

} // namespace

Crc Crc16(ByteView frame, int j)
{
    // A last index beyond the buffer covers what is there rather than reading past it.
    std::size_t covered = 0;
    if (j >= 0)
        covered = std::min(frame.size(), static_cast<std::size_t>(j) + 1);
    return split(crcRegister(frame.first(covered)));
}

Crc crc16(ByteView data)
{
    return split(crcRegister(data));
}

Bytes withCrc(ByteView body)
{
    Bytes frame(body.begin(), body.end());
    const Crc crc = crc16(body);
    frame.push_back(crc.low);
    frame.push_back(crc.high);
    return frame;
}

bool crcMatches(ByteView frame)
{
    if (frame.size() < 3)
        return false;
    const Crc crc = crc16(frame.first(frame.size() - 2));
    return crc.low == frame[frame.size() - 2] && crc.high == frame[frame.size() - 1];
}

} // namespace kv
