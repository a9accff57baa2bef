// Cells pasted from a spreadsheet and name patterns, as a technician types
// or copies them: a paste is whole or nothing, and what it keeps is a table
// the names file holds as it is.
#include "FuzzCheck.h"

#include "sensors/PlanEdit.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte: where the paste lands (row and column of a 3 × 5 table).
    const kv::PlanShape shape{3, 5};
    const int row = data[0] % 16; // 15 rows, and one past them
    const auto column = kv::PlanColumn((data[0] >> 4) % kv::kPlanColumns);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    kv::SensorNames before;
    (void)before.set(1, 1, "入口");
    (void)before.setSerial(1, 2, kv::SerialNumber{0x28, 1, 2, 3, 4, 0, 0, 5});
    (void)before.setGroup(2, 3, "上层");
    const kv::PlanEdit e = kv::pasteIntoPlan(before, shape, row, column, text);
    if (!e.ok()) {
        FUZZ_CHECK(e.names == before);
        FUZZ_CHECK(e.places == 0 && e.replaced == 0);
    } else {
        FUZZ_CHECK(e.places >= 1);
        for (const auto& entry : e.names.entries()) {
            FUZZ_CHECK(shape.holds({entry.channel, entry.position}));
            FUZZ_CHECK(kv::SensorNames::checkName(entry.name).empty());
            FUZZ_CHECK(kv::SensorNames::checkName(entry.group).empty());
        }
        const kv::SensorNamesRead again = kv::readSensorNames(e.names.toCsv());
        FUZZ_CHECK(again.error.empty());
        FUZZ_CHECK(again.names == e.names);
    }

    // The same text as a name pattern over three places.
    std::string error;
    const std::vector<kv::PlanPlace> places{{1, 1}, {2, 40}, {10, 160}};
    const std::vector<std::string> names = kv::expandNamePattern(text, places, error);
    FUZZ_CHECK(names.empty() != error.empty());
    if (error.empty()) {
        FUZZ_CHECK(names.size() == places.size());
        for (const std::string& n : names)
            FUZZ_CHECK(kv::SensorNames::checkName(n).empty());
    }
    for (const auto& r : kv::parseClipboardRows(text))
        FUZZ_CHECK(!r.empty());
    return 0;
}
