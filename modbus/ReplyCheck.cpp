#include "modbus/ReplyCheck.h"

#include "modbus/Crc.h"
#include "modbus/Frames.h"
#include "modbus/Hex.h"

namespace kv
{

namespace
{

constexpr std::size_t kExceptionLength = 5;

bool isExceptionOf(ByteView request, ByteView reply)
{
    return request.size() >= 2 && reply.size() >= 2 && reply[1] == (request[1] | 0x80U) && request[1] < 0x80;
}

} // namespace

std::size_t replyLengthSoFar(ByteView request, ByteView received, std::size_t expected)
{
    return isExceptionOf(request, received) ? kExceptionLength : expected;
}

ReplyCheck checkReply(ByteView request, ByteView reply, std::size_t expected)
{
    const std::size_t needed = replyLengthSoFar(request, reply, expected);
    if (reply.size() < needed || reply.size() < 3 || request.size() < 2)
        return {ReplyFault::Short};
    const ByteView frame = reply.first(needed);
    if (!crcMatches(frame))
        return {ReplyFault::Crc};
    // A module answers the wildcard with its own address.
    if (request[0] != kWildcardAddress && frame[0] != request[0])
        return {ReplyFault::Address};
    if (isExceptionOf(request, frame))
        return {ReplyFault::Exception, frame[2]};
    if (frame[1] != request[1])
        return {ReplyFault::Function};
    if ((request[1] == 0x03 || request[1] == 0x04) && !readingReplyIsSound(frame))
        return {ReplyFault::Shape};
    return {};
}

std::string replyFaultText(ByteView request, ByteView reply, std::size_t expected, const ReplyCheck& check)
{
    const auto num = [](std::size_t n) { return std::to_string(n); };
    switch (check.fault) {
    case ReplyFault::None:
        return {};
    case ReplyFault::Short:
        return "short reply: " + num(reply.size()) + " of " +
               num(replyLengthSoFar(request, reply, expected)) + " bytes";
    case ReplyFault::Crc:
        return "bad CRC";
    case ReplyFault::Address:
        return "reply from address " + num(reply[0]) + ", expected " + num(request[0]);
    case ReplyFault::Function:
        return "reply with function " + FormatHex(reply[1]) + ", expected " + FormatHex(request[1]);
    case ReplyFault::Exception:
        return "exception " + FormatHex(check.exceptionCode) + " " + exceptionName(check.exceptionCode);
    case ReplyFault::Shape:
        return "reading reply with byte count " + num(reply[2]) + " for " + num(reply.size() - 5) +
               " data bytes";
    }
    return {};
}

} // namespace kv
