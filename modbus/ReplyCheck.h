#pragma once
// What a careful master checks of a reply: when it is complete, and whether
// it answers the request at all. The window does neither (it takes what the
// receive threshold gives); the command-line tool relies on both.
#include "modbus/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv
{

// Bytes the reply will have, judged from what has arrived so far: `expected`
// for a normal reply, 5 as soon as byte 1 is the request's function with the
// high bit set (a Modbus exception reply).
[[nodiscard]] std::size_t replyLengthSoFar(ByteView request, ByteView received, std::size_t expected);

enum class ReplyFault {
    None,
    Short,     // fewer bytes than the reply needs
    Crc,       // the last two bytes are not the CRC of the others
    Address,   // another module answered (not checked for the wildcard 250)
    Function,  // the function code is neither the request's nor its exception
    Exception, // a Modbus exception reply; `exceptionCode` says which
    Shape,     // a reading reply whose byte count does not fit its data
};

struct ReplyCheck {
    ReplyFault fault = ReplyFault::None;
    std::uint8_t exceptionCode = 0;
    [[nodiscard]] bool ok() const { return fault == ReplyFault::None; }
};

// Checks a reply against its request (the frame as sent, CRC included):
// length against `expected` (an exception reply needs 5 bytes), then CRC,
// address, function code, and for readings (function 3 or 4) the byte count.
[[nodiscard]] ReplyCheck checkReply(ByteView request, ByteView reply, std::size_t expected);

// One English line for a fault, e.g. "bad CRC", "reply from address 2, expected 1",
// "exception 02 ILLEGAL DATA ADDRESS", "short reply: 4 of 85 bytes". Empty for None.
[[nodiscard]] std::string replyFaultText(ByteView request, ByteView reply, std::size_t expected,
                                         const ReplyCheck& check);

} // namespace kv
