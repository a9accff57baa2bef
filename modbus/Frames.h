#pragma once
// The requests the tool sends, without their CRC (see withCrc), and the
// shape checks a careful reader applies to replies.
#include "modbus/Bytes.h"
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kv
{

using SerialNumber = std::array<std::uint8_t, 8>;

inline constexpr std::uint8_t kWildcardAddress = 0xFA;
inline constexpr std::uint8_t kFnSerial = 0x22;
inline constexpr std::uint8_t kSubReadIn = 0x01;
inline constexpr std::uint8_t kSubList = 0x02;
inline constexpr std::uint8_t kSubWrite = 0x0C;
inline constexpr std::uint8_t kFnSearch = 0x06;
inline constexpr std::uint8_t kFnAddress = 0x25;

// address, function, channel, start, 0, count
[[nodiscard]] Bytes readingFrame(std::uint8_t address, std::uint8_t function, std::uint8_t channel,
                                 std::uint8_t start, std::uint8_t count);
// address, 22, 02, channel, 0, count
[[nodiscard]] Bytes snListFrame(std::uint8_t address, std::uint8_t channel, std::uint8_t count);
// address, 22, 01, channel, position, 04
[[nodiscard]] Bytes readInFrame(std::uint8_t address, std::uint8_t channel, std::uint8_t position);
// address, 22, 0C, channel, position, 8 serial-number bytes (13 bytes; 15 with CRC)
[[nodiscard]] Bytes snWriteFrame(std::uint8_t address, std::uint8_t channel, std::uint8_t position,
                                 const SerialNumber& sn);
// address, 06, 0C, channel, 01, number of channels (the wire adds one byte 00 after the CRC)
[[nodiscard]] Bytes searchFrame(std::uint8_t address, std::uint8_t firstChannel, std::uint8_t channels);
// FA, 25, 02, 00, 00, 01
[[nodiscard]] Bytes addressQueryFrame();

// Expected reply lengths.
[[nodiscard]] constexpr int readingReplyLength(int count)
{
    return 2 * count + 5;
}
[[nodiscard]] constexpr int snListReplyLength(int count)
{
    return 8 * count + 5;
}
inline constexpr int kReadInReplyLength = 13;
inline constexpr int kSnWriteReplyLength = 14;
[[nodiscard]] constexpr int searchReplyLength(int channels)
{
    return channels + 5;
}
inline constexpr int kAddressReplyLength = 7;

// The `count` entries of a serial-number table reply checked to be that long
// (snListReplyLength), eight bytes each from byte 3.
[[nodiscard]] std::vector<SerialNumber> snListEntries(const Bytes& reply, int count);

// A reading reply in function-3 framing (address, function, byte count n,
// n data bytes, CRC) whose byte count fits the bytes received and whose CRC
// matches. Anything else is not decoded as temperatures.
[[nodiscard]] bool readingReplyIsSound(ByteView reply);

// The sound reading reply that starts what arrived: all of it when it is one,
// else its first `expected` bytes (the length the request asked for) when
// they are, so stray bytes after a whole reply (line noise, an adapter's
// echo, the tail of a late reply) do not spoil it. 0 when neither.
[[nodiscard]] std::size_t soundReadingLength(ByteView received, std::size_t expected);

// A Modbus exception reply: function code with the high bit set, 5 bytes, CRC right.
[[nodiscard]] bool isExceptionReply(ByteView reply);
// The standard name of an exception code ("ILLEGAL FUNCTION", ...), or "exception N".
[[nodiscard]] std::string exceptionName(std::uint8_t code);

} // namespace kv
