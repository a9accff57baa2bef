#pragma once
// The alarm log: every raise, acknowledgement and clear as one CSV line
// (UTF-8, a spreadsheet opens it), appended whole so a crash leaves whole
// lines, and read back at start so the alarm page shows what it showed
// before. AlarmBook is what the page lists: an alarm stays until it has
// cleared and been acknowledged.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv
{

struct AlarmLogEntry {
    enum class Event { Raised, Acknowledged, Cleared };
    std::string time; // ISO 8601 with the local offset
    Event event = Event::Raised;
    int address = 0;
    int channel = 0;
    int position = 0;
    std::string rule;  // the rule's id
    std::string level; // 预警 / 报警
    std::string value; // the place's value then: "31.20", "未接线", ...
    std::string name;  // the sensor's name, its group, the rule in words, as they were then
    std::string group;
    std::string text;
    std::string user; // acknowledgements: who, and what they noted
    std::string note;
    bool operator==(const AlarmLogEntry&) const = default;
};

inline constexpr const char* kAlarmLogHeader =
    "time,event,address,channel,position,rule,level,value,name,group,text,user,note\n";
inline constexpr const char* kAlarmLogFileName = "alarm-log.csv";

// raised / acknowledged / cleared
[[nodiscard]] const char* alarmEventKey(AlarmLogEntry::Event event);
// 报警 / 确认 / 恢复
[[nodiscard]] const char* alarmEventText(AlarmLogEntry::Event event);
// One line, '\n' at its end; texts quoted when they hold a comma or a quote, line breaks made blanks.
[[nodiscard]] std::string alarmLogLine(const AlarmLogEntry& entry);

struct AlarmLogRead {
    std::vector<AlarmLogEntry> entries;
    std::size_t skipped = 0; // lines that are not whole entries (a cut last line among them)
};
// The header is optional; a line that is not a whole entry is skipped and counted.
[[nodiscard]] AlarmLogRead readAlarmLog(std::string_view text);

class AlarmBook
{
  public:
    struct Item {
        AlarmLogEntry raised; // the raise (its time, value, rule, ...)
        std::string value;    // the latest value said (the clear's, once cleared)
        bool cleared = false;
        std::string clearedAt;
        bool acknowledged = false;
        std::string acknowledgedBy, acknowledgedAt, note;
    };
    // An entry of the log, in its order. An acknowledgement or a clear of an alarm not listed is ignored.
    void apply(const AlarmLogEntry& entry);
    // Listed: standing, or cleared but not yet acknowledged; oldest raise first.
    [[nodiscard]] const std::vector<Item>& items() const { return m_items; }
    [[nodiscard]] int unacknowledged() const;
    // The listed alarm at this place by this rule, or nullptr.
    [[nodiscard]] const Item* find(int address, int channel, int position, const std::string& rule) const;
    // Whether any alarm stands (not cleared) at the place.
    [[nodiscard]] bool standsAt(int address, int channel, int position) const;

  private:
    Item* findItem(int address, int channel, int position, const std::string& rule);
    void dropDone();
    std::vector<Item> m_items;
};

} // namespace kv
