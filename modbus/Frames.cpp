#include "modbus/Frames.h"

#include "modbus/Crc.h"

#include <algorithm>

namespace kv
{

Bytes readingFrame(std::uint8_t address, std::uint8_t function, std::uint8_t channel, std::uint8_t start,
                   std::uint8_t count)
{
    return {address, function, channel, start, 0x00, count};
}

Bytes snListFrame(std::uint8_t address, std::uint8_t channel, std::uint8_t count)
{
    return {address, kFnSerial, kSubList, channel, 0x00, count};
}

std::vector<SerialNumber> snListEntries(const Bytes& reply, int count)
{
    std::vector<SerialNumber> table(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < table.size(); ++i)
        std::copy_n(reply.begin() + std::ptrdiff_t(3 + 8 * i), 8, table[i].begin());
    return table;
}

Bytes readInFrame(std::uint8_t address, std::uint8_t channel, std::uint8_t position)
{
    return {address, kFnSerial, kSubReadIn, channel, position, 0x04};
}

Bytes snWriteFrame(std::uint8_t address, std::uint8_t channel, std::uint8_t position, const SerialNumber& sn)
{
    // Filled by appending: GCC 12 warns falsely (array-bounds) on inserting into a short initialised vector.
    Bytes frame;
    frame.reserve(5 + sn.size());
    for (std::uint8_t b : {address, kFnSerial, kSubWrite, channel, position})
        frame.push_back(b);
    for (std::uint8_t b : sn)
        frame.push_back(b);
    return frame;
}

Bytes searchFrame(std::uint8_t address, std::uint8_t firstChannel, std::uint8_t channels)
{
    return {address, kFnSearch, 0x0C, firstChannel, 0x01, channels};
}

Bytes addressQueryFrame()
{
    return {kWildcardAddress, kFnAddress, 0x02, 0x00, 0x00, 0x01};
}

bool readingReplyIsSound(ByteView reply)
{
    if (reply.size() < 5)
        return false;
    const std::size_t dataBytes = reply.size() - 5;
    // The byte count field holds one byte: 160 registers (320 bytes) arrive as 0x40.
    return reply[2] == static_cast<std::uint8_t>(dataBytes & 0xFF) && dataBytes % 2 == 0 && crcMatches(reply);
}

std::size_t soundReadingLength(ByteView received, std::size_t expected)
{
    if (readingReplyIsSound(received))
        return received.size();
    if (received.size() > expected && readingReplyIsSound(received.first(expected)))
        return expected;
    return 0;
}

bool isExceptionReply(ByteView reply)
{
    return reply.size() == 5 && (reply[1] & 0x80) != 0 && crcMatches(reply);
}

std::string exceptionName(std::uint8_t code)
{
    switch (code) {
    case 0x01:
        return "ILLEGAL FUNCTION";
    case 0x02:
        return "ILLEGAL DATA ADDRESS";
    case 0x03:
        return "ILLEGAL DATA VALUE";
    case 0x04:
        return "SERVER DEVICE FAILURE";
    case 0x05:
        return "ACKNOWLEDGE";
    case 0x06:
        return "SERVER DEVICE BUSY";
    case 0x08:
        return "MEMORY PARITY ERROR";
    case 0x0A:
        return "GATEWAY PATH UNAVAILABLE";
    case 0x0B:
        return "GATEWAY TARGET DEVICE FAILED TO RESPOND";
    default:
        return "exception " + std::to_string(code);
    }
}

} // namespace kv
