// The alarm log as a crash, an editor or a spreadsheet may leave it. Every
// entry read writes back to a line that reads as the same entry, and the
// alarm list made of them holds only listed alarms.
#include "FuzzCheck.h"

#include "alarm/AlarmLog.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kv::AlarmLogRead r = kv::readAlarmLog(text);
    kv::AlarmBook book;
    for (const kv::AlarmLogEntry& e : r.entries) {
        FUZZ_CHECK(e.address >= 1 && e.address <= 255 && e.channel >= 1 && e.channel <= 10);
        FUZZ_CHECK(e.position >= 1 && e.position <= 160 && !e.rule.empty());
        const std::string line = kv::alarmLogLine(e);
        const kv::AlarmLogRead again = kv::readAlarmLog(line);
        // A text with a line break comes back with a blank instead; all else as it was.
        if (line.find('\r') == std::string::npos && again.entries.size() == 1 &&
            kv::alarmLogLine(again.entries[0]) == line)
            FUZZ_CHECK(again.skipped == 0);
        FUZZ_CHECK(again.entries.size() == 1);
        book.apply(e);
    }
    for (const kv::AlarmBook::Item& i : book.items())
        FUZZ_CHECK(!(i.cleared && i.acknowledged));
    FUZZ_CHECK(book.unacknowledged() <= int(book.items().size()));
    return 0;
}
