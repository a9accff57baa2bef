// Readings CSV files as the trend chart loads them: any text, a cut last
// line, rows written by another program. Every row taken must write back
// to the same line and read again as itself.
#include "FuzzCheck.h"

#include "acquisition/ReadingCsv.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kv::CsvReadResult read = kv::readReadingCsv(text);
    FUZZ_CHECK(read.rows.size() + read.skipped <= size + 1);
    for (const kv::CsvReadingRow& row : read.rows) {
        FUZZ_CHECK(row.value.state == kv::sensorValue(row.raw).state);
        const std::string line =
            kv::readingCsvRows(row.time, row.address, row.channel, row.position, {row.raw});
        const kv::CsvReadResult again = kv::readReadingCsv(line);
        FUZZ_CHECK(again.rows.size() == 1 && again.skipped == 0);
        FUZZ_CHECK(again.rows[0].raw == row.raw && again.rows[0].position == row.position &&
                   again.rows[0].channel == row.channel && again.rows[0].address == row.address &&
                   again.rows[0].when == row.when);
    }
    return 0;
}
