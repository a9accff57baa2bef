// The module's write log, as the window and kv7200 append to it (and as a
// cut or hand-edited file may hold it): the writes read from it, written
// again as a log, read back as the same writes.
#include "FuzzCheck.h"

#include "commission/WriteLog.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kv::WriteLogRead r = kv::readWriteLog(text);
    FUZZ_CHECK(r.earlier == 0 && r.badLines >= 0);
    std::string again = kv::writeLogHeader();
    for (const kv::ChangeEntry& c : r.entries) {
        FUZZ_CHECK(c.channel >= 1 && c.channel <= 255 && c.position >= 1 && c.position <= 255);
        FUZZ_CHECK(!c.refused || c.answered);
        again += kv::writeLogText({c.at, c.channel, c.position, kv::WriteEvent::Send, c.before, c.after,
                                   c.backupFile, c.tool, c.beforeKnown});
        if (c.answered)
            again += kv::writeLogText({c.at,
                                       c.channel,
                                       c.position,
                                       c.refused ? kv::WriteEvent::Refused : kv::WriteEvent::Written,
                                       {},
                                       {},
                                       {},
                                       {}});
        if (c.readBack)
            again += kv::writeLogText(
                {c.at, c.channel, c.position, kv::WriteEvent::ReadBack, {}, c.readBack, {}, {}});
    }
    const kv::WriteLogRead back = kv::readWriteLog(again);
    FUZZ_CHECK(back.badLines == 0);
    FUZZ_CHECK(back.entries.size() == r.entries.size());
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
        const kv::ChangeEntry &a = r.entries[i], &b = back.entries[i];
        FUZZ_CHECK(a.at == b.at && a.channel == b.channel && a.position == b.position &&
                   a.before == b.before && a.beforeKnown == b.beforeKnown && a.after == b.after &&
                   a.readBack == b.readBack && a.refused == b.refused && a.answered == b.answered &&
                   a.backupFile == b.backupFile && a.tool == b.tool);
    }
    return 0;
}
