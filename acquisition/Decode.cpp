#include "acquisition/Decode.h"

#include <cstdlib>

namespace kv
{

int decodeRaw(std::uint16_t raw)
{
    if (raw == 0xFFFF)
        return 0;
    if (raw <= 40000)
        return raw;
    return static_cast<int>(raw) - 65536;
}

std::string temperatureText(int decoded)
{
    if (decoded == kNotWired)
        return "未接线";
    if (decoded == kNotRecognised)
        return "未识别";
    return hundredthsText(decoded);
}

std::string hundredthsText(int value)
{
    const long long magnitude = std::llabs(static_cast<long long>(value));
    const long long cents = magnitude % 100;
    std::string text = value < 0 ? "-" : "";
    text += std::to_string(magnitude / 100);
    text += '.';
    text += static_cast<char>('0' + cents / 10);
    text += static_cast<char>('0' + cents % 10);
    return text;
}

std::vector<std::uint16_t> replyRegisters(ByteView reply, int maxCount)
{
    std::vector<std::uint16_t> registers;
    if (reply.size() < 6)
        return registers;
    const std::size_t last = reply.size() - 1;
    for (int k = 0; k < maxCount; ++k) {
        const std::size_t p = 3 + 2 * static_cast<std::size_t>(k);
        // Only registers followed by two more bytes (the CRC of a whole reply) are taken.
        if (last < p + 3)
            break;
        registers.push_back(static_cast<std::uint16_t>(reply[p] << 8 | reply[p + 1]));
    }
    return registers;
}

} // namespace kv
