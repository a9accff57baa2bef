// The collector's --tag KEY=VALUE and --listen HOST:PORT as typed on the command
// line (or in a unit's environment file), and a tag's way into every output.
#include "FuzzCheck.h"

#include "plant/PlantArgs.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string why;
    if (const auto tag = kv::parseTag(text, why)) {
        FUZZ_CHECK(why.empty());
        FUZZ_CHECK(!tag->key.empty() && !tag->value.empty() && tag->value.size() <= 256);
        // A usable tag keeps every line and sample on one line.
        const kv::PlantReading r{{}, "t", 1, 1, 1, {1601}};
        const std::string line = kv::influxLines(r, "kv7200", {*tag});
        FUZZ_CHECK(line.find('\n') == line.size() - 1);
        kv::CollectorStatus s;
        s.readings = {r};
        for (char c : kv::promText(s, {*tag}))
            FUZZ_CHECK(c != '\r');
    } else {
        FUZZ_CHECK(!why.empty());
    }
    if (const auto at = kv::parseListenAddress(text)) {
        FUZZ_CHECK(at->port >= 1 && at->port <= 65535);
        FUZZ_CHECK(at->host.find_first_of("[]/ ") == std::string::npos);
    }
    return 0;
}
