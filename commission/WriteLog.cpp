#include "commission/WriteLog.h"

#include "common/CsvRows.h"
#include "common/NumText.h"
#include "sensors/SnFormat.h"

#include <algorithm>
#include <array>

namespace kv
{

namespace
{

constexpr std::array<const char*, 5> kEvents{"发送", "已写入", "模块拒绝", "无应答", "回读"};

std::string serialField(const std::optional<SerialNumber>& sn)
{
    return sn ? snText(*sn) : std::string();
}

std::optional<int> whole(const std::string& s, int lo, int hi)
{
    return digitsNumber(s, lo, hi, 3);
}

} // namespace

std::string writeLogFileName(int address)
{
    return "writes-" + std::to_string(address) + ".csv";
}

std::string writeLogHeader()
{
    return "time,channel,position,event,before,after,backup,tool\r\n";
}

std::string writeLogText(const WriteLogLine& l)
{
    return csvField(l.at) + ',' + std::to_string(l.channel) + ',' + std::to_string(l.position) + ',' +
           kEvents[std::size_t(l.event)] + ',' + (l.beforeKnown ? serialField(l.before) : std::string("?")) +
           ',' + serialField(l.serial) + ',' + csvField(l.backup) + ',' + csvField(l.tool) + "\r\n";
}

WriteLogRead readWriteLog(std::string_view text, std::string_view since)
{
    WriteLogRead out;
    // Every write, listed or not, so a reply finds its own write.
    struct Write {
        ChangeEntry entry;
        bool listed = false;
    };
    std::vector<Write> writes;
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if (first && line.substr(0, 5) == "time,") {
            first = false;
            continue;
        }
        first = false;
        CsvRows rows(line);
        const auto row = rows.next();
        if (!row || row->fields.size() != 8) {
            ++out.badLines;
            continue;
        }
        const std::vector<std::string>& f = row->fields;
        const auto channel = whole(f[1], 1, 255), position = whole(f[2], 1, 255);
        int event = -1;
        for (std::size_t k = 0; k < kEvents.size(); ++k)
            if (f[3] == kEvents[k])
                event = int(k);
        const bool beforeKnown = f[4] != "?";
        const std::optional<SerialNumber> before =
            f[4].empty() || !beforeKnown ? std::nullopt : snBytes(f[4]);
        const std::optional<SerialNumber> after = f[5].empty() ? std::nullopt : snBytes(f[5]);
        if (!channel || !position || event < 0 || f[0].size() < 16 ||
            (!f[4].empty() && beforeKnown && !before) || (!f[5].empty() && !after) ||
            ((WriteEvent(event) == WriteEvent::Send) && !after)) {
            ++out.badLines;
            continue;
        }
        if (WriteEvent(event) == WriteEvent::Send) {
            Write w;
            w.entry.at = f[0];
            w.entry.channel = *channel;
            w.entry.position = *position;
            w.entry.before = before;
            w.entry.beforeKnown = beforeKnown;
            w.entry.after = *after;
            w.entry.backupFile = f[6];
            w.entry.tool = f[7];
            w.entry.answered = false;
            w.listed = since.empty() || std::string_view(f[0]) >= since;
            writes.push_back(std::move(w));
            continue;
        }
        Write* w = nullptr;
        for (auto it = writes.rbegin(); it != writes.rend() && !w; ++it)
            if (it->entry.channel == *channel && it->entry.position == *position)
                w = &*it;
        if (!w) {
            ++out.badLines; // an outcome without its write
            continue;
        }
        switch (WriteEvent(event)) {
        case WriteEvent::Written:
            w->entry.answered = true;
            break;
        case WriteEvent::Refused:
            w->entry.answered = true;
            w->entry.refused = true;
            break;
        case WriteEvent::NoReply:
            break;
        case WriteEvent::ReadBack:
            w->entry.readBack = after;
            break;
        case WriteEvent::Send:
            break;
        }
    }
    for (Write& w : writes) {
        if (w.listed)
            out.entries.push_back(std::move(w.entry));
        else
            ++out.earlier;
    }
    return out;
}

void readBackByCheck(std::vector<ChangeEntry>& changes, const ModuleSurvey& survey,
                     std::string_view checkedFrom)
{
    for (std::size_t k = 0; k < changes.size(); ++k) {
        ChangeEntry& c = changes[k];
        const bool last =
            std::none_of(changes.begin() + std::ptrdiff_t(k) + 1, changes.end(), [&](const ChangeEntry& l) {
                return l.channel == c.channel && l.position == c.position;
            });
        if (c.readBack || !last || std::string_view(c.at) > checkedFrom)
            continue;
        for (const ChannelSurvey& ch : survey.channels)
            if (ch.channel == c.channel && ch.table && std::size_t(c.position) <= ch.table->size())
                c.readBack = (*ch.table)[std::size_t(c.position - 1)];
    }
}

} // namespace kv
