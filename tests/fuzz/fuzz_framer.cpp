// The simulator's side of the line: the byte stream split into requests, and
// each request answered. Input: chunk lengths interleaved with the bytes;
// a chunk length of 0 is a pause on the line.
#include "FuzzCheck.h"

#include "modbus/Crc.h"
#include "sim/Framer.h"
#include "sim/Simulator.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace
{

void answer(kv::sim::Simulator& sim, const std::vector<kv::Bytes>& frames, int& t)
{
    for (const auto& f : frames) {
        FUZZ_CHECK(f.size() >= 4);
        const int len = kv::sim::Framer::expectedLength(f);
        FUZZ_CHECK(len != 0);
        FUZZ_CHECK(len < 0 || std::size_t(len) == f.size());
        FUZZ_CHECK(kv::crcMatches(f));
        if (auto reply = sim.respond(f, std::chrono::milliseconds(t += 50))) {
            FUZZ_CHECK(reply->bytes.size() >= 5 || reply->bytes.empty());
            const auto pieces = sim.transmission(*reply, f.size(), 9600);
            std::size_t total = 0;
            for (const auto& p : pieces)
                total += p.bytes.size();
            FUZZ_CHECK(total == reply->bytes.size());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built once: a module's tables take longer to make than a run takes.
    static const kv::sim::ModuleSetup setup = [] {
        kv::sim::ModuleSetup s;
        s.channels = 10;
        s.sensors = 160;
        s.notWired = {{1, 38}};
        return s;
    }();
    static const kv::sim::Simulator fresh({setup});
    kv::sim::Simulator sim = fresh;
    if (size > 0 && (data[0] & 1))
        sim.faults().trickleBytes = 3;
    kv::sim::Framer framer;
    int t = 0;
    std::size_t i = size > 0 ? 1 : 0;
    while (i < size) {
        const std::size_t want = data[i++] % 32;
        const std::size_t n = std::min(want, size - i);
        if (n == 0) {
            answer(sim, framer.silence(), t);
            FUZZ_CHECK(!framer.waiting());
            continue;
        }
        answer(sim, framer.feed(kv::ByteView(data + i, n)), t);
        i += n;
    }
    answer(sim, framer.silence(), t);
    return 0;
}
