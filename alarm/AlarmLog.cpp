#include "alarm/AlarmLog.h"

#include "common/NumText.h"
#include "common/Utf8.h"

#include <algorithm>
#include <array>
#include <optional>

namespace kv
{

namespace
{

constexpr std::size_t kFields = 13;

constexpr std::string_view kMark = "\xEF\xBB\xBF"; // the byte-order mark

// `quote`: quoted however it reads.
std::string field(std::string_view s, bool quote = false)
{
    std::string clean;
    clean.reserve(s.size());
    for (char c : s)
        clean += (c == '\n' || c == '\r') ? ' ' : c;
    if (!quote && clean.find_first_of(",\"") == std::string::npos)
        return clean;
    std::string out = "\"";
    for (char c : clean) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

// A line's fields; nothing when its quotes do not close.
std::optional<std::vector<std::string>> split(std::string_view line)
{
    std::vector<std::string> out;
    std::string cur;
    std::size_t i = 0;
    for (;;) {
        cur.clear();
        if (i < line.size() && line[i] == '"') {
            ++i;
            for (;;) {
                if (i >= line.size())
                    return std::nullopt;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        cur += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cur += line[i++];
            }
            if (i < line.size() && line[i] != ',')
                return std::nullopt;
        } else {
            while (i < line.size() && line[i] != ',')
                cur += line[i++];
        }
        out.push_back(cur);
        if (i >= line.size())
            return out;
        ++i; // the comma
    }
}

} // namespace

const char* alarmEventKey(AlarmLogEntry::Event e)
{
    switch (e) {
    case AlarmLogEntry::Event::Acknowledged:
        return "acknowledged";
    case AlarmLogEntry::Event::Cleared:
        return "cleared";
    case AlarmLogEntry::Event::Raised:
        break;
    }
    return "raised";
}

const char* alarmEventText(AlarmLogEntry::Event e)
{
    switch (e) {
    case AlarmLogEntry::Event::Acknowledged:
        return "确认";
    case AlarmLogEntry::Event::Cleared:
        return "恢复";
    case AlarmLogEntry::Event::Raised:
        break;
    }
    return "报警";
}

std::string alarmLogLine(const AlarmLogEntry& e)
{
    // A line's leading marks are dropped as a file's: a time that begins with one is quoted to keep it.
    std::string out = field(e.time, e.time.starts_with(kMark)) + ',' + alarmEventKey(e.event) + ',' +
                      std::to_string(e.address) + ',' + std::to_string(e.channel) + ',' +
                      std::to_string(e.position) + ',' + field(e.rule) + ',' + field(e.level) + ',' +
                      field(e.value) + ',' + field(e.name) + ',' + field(e.group) + ',' + field(e.text) +
                      ',' + field(e.user) + ',' + field(e.note);
    return out + '\n';
}

AlarmLogRead readAlarmLog(std::string_view text)
{
    AlarmLogRead out;
    bool first = true;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        // A last line without its end was cut by a crash: not an entry.
        if (nl == std::string_view::npos) {
            ++out.skipped;
            break;
        }
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A byte-order mark opens the file, or a line where two files (or more) were joined.
        while (line.starts_with(kMark))
            line.remove_prefix(kMark.size());
        const bool header = first && std::string(line) + '\n' == kAlarmLogHeader;
        first = false;
        if (header || line.empty())
            continue;
        const auto f = split(line);
        if (!f || f->size() != kFields || !isUtf8(line)) {
            ++out.skipped;
            continue;
        }
        AlarmLogEntry e;
        e.time = (*f)[0];
        const std::string& ev = (*f)[1];
        if (ev == "raised")
            e.event = AlarmLogEntry::Event::Raised;
        else if (ev == "acknowledged")
            e.event = AlarmLogEntry::Event::Acknowledged;
        else if (ev == "cleared")
            e.event = AlarmLogEntry::Event::Cleared;
        else {
            ++out.skipped;
            continue;
        }
        const auto a = digitsNumber((*f)[2], 1, 255, 3), c = digitsNumber((*f)[3], 1, 10, 3),
                   p = digitsNumber((*f)[4], 1, 160, 3);
        if (!a || !c || !p || e.time.empty() || (*f)[5].empty()) {
            ++out.skipped;
            continue;
        }
        e.address = *a;
        e.channel = *c;
        e.position = *p;
        e.rule = (*f)[5];
        e.level = (*f)[6];
        e.value = (*f)[7];
        e.name = (*f)[8];
        e.group = (*f)[9];
        e.text = (*f)[10];
        e.user = (*f)[11];
        e.note = (*f)[12];
        out.entries.push_back(std::move(e));
    }
    return out;
}

AlarmBook::Item* AlarmBook::findItem(int address, int channel, int position, const std::string& rule)
{
    for (Item& i : m_items)
        if (i.raised.address == address && i.raised.channel == channel && i.raised.position == position &&
            i.raised.rule == rule)
            return &i;
    return nullptr;
}

const AlarmBook::Item* AlarmBook::find(int address, int channel, int position, const std::string& rule) const
{
    return const_cast<AlarmBook*>(this)->findItem(address, channel, position, rule);
}

void AlarmBook::apply(const AlarmLogEntry& e)
{
    Item* item = findItem(e.address, e.channel, e.position, e.rule);
    switch (e.event) {
    case AlarmLogEntry::Event::Raised: {
        if (item) {
            // Raised again before its acknowledgement: it stands again, still to be acknowledged.
            item->cleared = false;
            item->clearedAt.clear();
            item->value = e.value;
            item->raised.text = e.text; // the rule as it is now
            item->raised.level = e.level;
            return;
        }
        Item fresh;
        fresh.raised = e;
        fresh.value = e.value;
        m_items.push_back(std::move(fresh));
        return;
    }
    case AlarmLogEntry::Event::Acknowledged:
        if (!item || item->acknowledged)
            return;
        item->acknowledged = true;
        item->acknowledgedBy = e.user;
        item->acknowledgedAt = e.time;
        item->note = e.note;
        break;
    case AlarmLogEntry::Event::Cleared:
        if (!item || item->cleared)
            return;
        item->cleared = true;
        item->clearedAt = e.time;
        item->value = e.value;
        break;
    }
    dropDone();
}

void AlarmBook::dropDone()
{
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                                 [](const Item& i) { return i.cleared && i.acknowledged; }),
                  m_items.end());
}

int AlarmBook::unacknowledged() const
{
    return int(std::count_if(m_items.begin(), m_items.end(), [](const Item& i) { return !i.acknowledged; }));
}

bool AlarmBook::standsAt(int address, int channel, int position) const
{
    return std::any_of(m_items.begin(), m_items.end(), [&](const Item& i) {
        return !i.cleared && i.raised.address == address && i.raised.channel == channel &&
               i.raised.position == position;
    });
}

} // namespace kv
