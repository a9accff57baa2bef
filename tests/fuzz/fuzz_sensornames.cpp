// The sensor names file as people and spreadsheets write it. Whatever is
// read must write back to a file that reads as the same table.
#include "FuzzCheck.h"

#include "sensors/SensorNames.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kv::SensorNamesRead r = kv::readSensorNames(text);
    FUZZ_CHECK(r.error.empty() || r.names.empty());
    FUZZ_CHECK(r.errorLine >= 0);
    if (r.errorLine > 0)
        FUZZ_CHECK(r.error.rfind("第" + std::to_string(r.errorLine) + "行", 0) == 0);
    FUZZ_CHECK(r.names.size() <= std::size_t(kv::SensorNames::kMaxChannel * kv::SensorNames::kMaxPosition));
    for (const auto& e : r.names.entries()) {
        FUZZ_CHECK(!e.name.empty() || !e.group.empty());
        FUZZ_CHECK(kv::SensorNames::checkName(e.name).empty());
        FUZZ_CHECK(kv::SensorNames::checkName(e.group).empty());
        FUZZ_CHECK(r.names.name(e.channel, e.position) == e.name);
        FUZZ_CHECK(r.names.group(e.channel, e.position) == e.group);
    }
    const std::string csv = r.names.toCsv();
    const kv::SensorNamesRead again = kv::readSensorNames(csv);
    FUZZ_CHECK(again.error.empty());
    FUZZ_CHECK(again.names == r.names);
    FUZZ_CHECK(again.names.toCsv() == csv);
    return 0;
}
