// Replies of every kind the tool asks for, checked and taken apart the way
// the command-line tool and the window do. Input: one byte choosing the
// request and its parameters, then the reply bytes.
#include "FuzzCheck.h"

#include "acquisition/Decode.h"
#include "modbus/Crc.h"
#include "modbus/Frames.h"
#include "modbus/Hex.h"
#include "modbus/ReplyCheck.h"
#include "sensors/SnFormat.h"

#include <cstddef>
#include <cstdint>

namespace
{

struct Asked {
    kv::Bytes request;
    std::size_t expected;
};

Asked ask(std::uint8_t sel, std::uint8_t p)
{
    const std::uint8_t address = (p & 0x80) ? kv::kWildcardAddress : 1;
    const std::uint8_t channel = std::uint8_t(1 + (p & 0x07));
    const std::uint8_t count = std::uint8_t(1 + (p % 160));
    switch (sel % 7) {
    case 0:
        return {kv::withCrc(kv::readingFrame(address, 3, channel, 1, count)),
                std::size_t(kv::readingReplyLength(count))};
    case 1:
        return {kv::withCrc(kv::readingFrame(address, 4, channel, 0, count)),
                std::size_t(kv::readingReplyLength(count))};
    case 2:
        return {kv::withCrc(kv::snListFrame(address, channel, count)),
                std::size_t(kv::snListReplyLength(count))};
    case 3:
        return {kv::withCrc(kv::readInFrame(address, channel, count)), std::size_t(kv::kReadInReplyLength)};
    case 4:
        return {kv::withCrc(
                    kv::snWriteFrame(address, channel, count, kv::SerialNumber{0x28, 1, 2, 3, 4, 0, 0, 9})),
                std::size_t(kv::kSnWriteReplyLength)};
    case 5:
        return {kv::withCrc(kv::searchFrame(address, channel, std::uint8_t(1 + p % 10))),
                std::size_t(kv::searchReplyLength(1 + p % 10))};
    default:
        return {kv::withCrc(kv::addressQueryFrame()), std::size_t(kv::kAddressReplyLength)};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const Asked a = ask(data[0], data[1]);
    const kv::ByteView reply(data + 2, size - 2);

    // The wait: the length it asks for never shrinks below what a complete reply needs.
    for (std::size_t n = 0; n <= reply.size(); ++n) {
        const std::size_t want = kv::replyLengthSoFar(a.request, reply.first(n), a.expected);
        FUZZ_CHECK(want == a.expected || want == 5);
    }

    const kv::ReplyCheck check = kv::checkReply(a.request, reply, a.expected);
    const std::string text = kv::replyFaultText(a.request, reply, a.expected, check);
    FUZZ_CHECK(check.ok() == text.empty());
    if (check.ok()) {
        // What the command-line tool takes from a sound reply must be there.
        FUZZ_CHECK(reply.size() >= a.expected);
        const kv::ByteView frame = reply.first(a.expected);
        FUZZ_CHECK(kv::crcMatches(frame));
        FUZZ_CHECK(frame[1] == a.request[1]);
        FUZZ_CHECK(a.request[0] == kv::kWildcardAddress || frame[0] == a.request[0]);
        const std::uint8_t fn = a.request[1];
        if (fn == 3 || fn == 4) {
            FUZZ_CHECK(kv::readingReplyIsSound(frame));
            const int count = int(a.expected - 5) / 2;
            const auto regs = kv::replyRegisters(frame, count);
            FUZZ_CHECK(regs.size() == std::size_t(count));
            for (auto r : regs)
                FUZZ_CHECK(!kv::temperatureText(kv::decodeRaw(r)).empty());
        } else if (fn == kv::kFnSerial) {
            for (std::size_t first = 3; first + 8 + 2 <= a.expected; first += 8) {
                const std::string sn = kv::snText(frame.subspan(first, 8));
                FUZZ_CHECK(sn.size() == 23);
                FUZZ_CHECK(kv::snBytes(sn).has_value());
            }
        } else {
            FUZZ_CHECK(reply.size() > 3);
        }
    } else if (check.fault == kv::ReplyFault::Exception) {
        FUZZ_CHECK(kv::isExceptionReply(reply.first(5)));
        FUZZ_CHECK(!kv::exceptionName(check.exceptionCode).empty());
    }

    // The window decodes whatever arrived, sound or not.
    const auto regs = kv::replyRegisters(reply, 160);
    FUZZ_CHECK(regs.size() <= 160);
    for (auto r : regs) {
        const int d = kv::decodeRaw(r);
        FUZZ_CHECK(!kv::temperatureText(d).empty());
    }
    (void)kv::readingReplyIsSound(reply);
    FUZZ_CHECK(kv::dumpText(reply).size() == 3 * reply.size());
    FUZZ_CHECK(kv::echoText(reply).size() == 3 * reply.size());
    (void)kv::isExceptionReply(reply);
    return 0;
}
