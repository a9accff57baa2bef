// What comes from the network and from ports.map for a network path: the
// path's name, MBAP frames from a gateway, the Telnet stream of an RFC 2217
// server. The first byte picks the parser; the rest is its input.
#include "FuzzCheck.h"

#include "common/NetTarget.h"
#include "common/Rfc2217.h"
#include "modbus/Crc.h"
#include "modbus/Mbap.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const kv::ByteView in(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        const std::string name(reinterpret_cast<const char*>(in.data()), in.size());
        std::string why;
        const auto t = kv::parseNetTarget(name, &why);
        if (!t)
            FUZZ_CHECK(!why.empty()); // a refusal always says why
        if (t) {
            FUZZ_CHECK(t->port >= 1 && t->port <= 65535);
            FUZZ_CHECK(!t->host.empty());
            // Nothing that a shell or a path would take: letters, digits, '.', '-', ':' (IPv6) only.
            for (char c : t->host)
                FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           c == '.' || c == '-' || c == ':');
            // Its own text reads back as the same target.
            const auto again = kv::parseNetTarget(t->text());
            FUZZ_CHECK(again && again->host == t->host && again->port == t->port && again->kind == t->kind);
        }
        break;
    }
    case 1: {
        kv::MbapReader r;
        r.feed(in);
        while (const auto f = r.next()) {
            FUZZ_CHECK(f->rtu.size() >= 4 && kv::crcMatches(f->rtu));
            // Each is a frame the port could send on again (a 9-byte one ending in 00
            // may be taken for the search's 8 and its 00).
            const auto back = kv::mbapFromRtu(f->rtu, f->tid);
            FUZZ_CHECK(back && (back->size() == f->rtu.size() + 4 || back->size() == f->rtu.size() + 3));
        }
        break;
    }
    default: {
        kv::rfc2217::Reader r;
        const auto out = r.feed(in);
        FUZZ_CHECK(out.data.size() <= in.size());
        FUZZ_CHECK(out.answers.size() % 3 == 0);
        // Data escaped and read back is the data.
        const kv::Bytes escaped = kv::rfc2217::escape(in);
        kv::rfc2217::Reader plain;
        const auto round = plain.feed(escaped);
        FUZZ_CHECK(round.data == kv::Bytes(in.begin(), in.end()) && round.answers.empty());
        break;
    }
    }
    return 0;
}
