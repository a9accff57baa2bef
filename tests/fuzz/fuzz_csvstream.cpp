// A readings CSV read as it grows (a recording followed from a second
// window): any bytes, cut into pieces anywhere. The pieces must give what
// the whole gives, and an unfinished line is never held beyond a row's length.
#include "FuzzCheck.h"

#include "acquisition/ReadingCsv.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte says where the pieces end: every (1 + byte % 64) bytes.
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const kv::CsvReadResult whole = kv::readReadingCsv(text);

    kv::ReadingCsvStream stream;
    std::size_t rows = 0, failed = 0, skipped = 0, failures = 0;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        const kv::CsvReadResult r = stream.feed(text.substr(at, piece));
        for (const kv::CsvReadingRow& row : r.rows) {
            FUZZ_CHECK(rows < whole.rows.size());
            const kv::CsvReadingRow& same = whole.rows[rows];
            FUZZ_CHECK(row.raw == same.raw && row.position == same.position && row.channel == same.channel &&
                       row.address == same.address && row.when == same.when);
            ++rows;
        }
        failed += r.failed;
        skipped += r.skipped;
        failures += r.failures.size();
        FUZZ_CHECK(stream.pending() <= kv::ReadingCsvStream::kMaxLine);
    }
    skipped += stream.finish().skipped;
    FUZZ_CHECK(rows == whole.rows.size());
    FUZZ_CHECK(failed == whole.failed && failures == whole.failures.size() && failures == failed);
    FUZZ_CHECK(skipped == whole.skipped);
    return 0;
}
