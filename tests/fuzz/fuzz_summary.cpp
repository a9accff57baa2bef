// Recordings fed to the daily summary as files (kv7200 summary, "生成日报..."): any bytes, in two
// files, fed in pieces of any size, read on other threads in pieces of any size. The summary and
// the lines skipped must be those of reading every row here, one by one.
#include "FuzzCheck.h"

#include "alarm/DailySummary.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace
{

kv::DailySummary summary()
{
    const kv::SensorNamesRead n =
        kv::readSensorNames("channel,position,name,group\n1,1,a,上层\n1,2,b,下层\n");
    const kv::AlarmRulesRead r = kv::readAlarmRules("id,scope,kind,level,threshold\nhot,all,above,报警,30\n");
    return kv::DailySummary({{1, n.names}}, {{1, r.rules}});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    const std::size_t piece = 1 + std::size_t(data[1]) * 4;
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
    const std::size_t cut = text.size() * data[2] / 255;
    const std::string_view files[] = {text.substr(0, cut), text.substr(cut)};

    kv::DailySummary one = summary();
    std::size_t skipped = 0;
    for (std::string_view file : files) {
        kv::ReadingCsvStream stream;
        for (const kv::CsvReadResult& r : {stream.feed(file), stream.finish()}) {
            for (const auto& row : r.rows)
                one.add(row);
            for (const auto& row : r.failures)
                one.addFailure(row);
            skipped += r.skipped;
        }
    }
    kv::DailySummary fed = summary();
    fed.setPieceSize(piece);
    for (std::string_view file : files) {
        for (std::size_t at = 0; at < file.size(); at += chunk)
            fed.feed(file.substr(at, chunk));
        fed.endFile();
    }
    FUZZ_CHECK(fed.skipped() == skipped);
    FUZZ_CHECK(kv::DailySummary::csv(fed.rows()) == kv::DailySummary::csv(one.rows()));
    return 0;
}
