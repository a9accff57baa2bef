#pragma once
// Alarm rules of one module, kept beside its names file as alarms-<address>.csv
// (UTF-8, a spreadsheet edits it). Pure: the window and kv7200 read the same
// file through this and evaluate it with the same engine (AlarmEngine.h).
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv
{

enum class AlarmScope { All, Channel, Group, Sensor };

enum class AlarmKind {
    Above,         // a temperature above the threshold
    Below,         // ... below it
    RisePerHour,   // a rise faster than the threshold in °C per hour over the window
    RisePerDay,    // ... in °C per day
    HotSpot,       // more than the threshold above the mean of its group
    Failure,       // any of not_wired, not_recognised, power_on, no_reply
    NotWired,      // 未接线
    NotRecognised, // 未识别
    PowerOn,       // 85.00, the value before a sensor's first conversion
    NoReply,       // its channel gave no usable reply
    Stale,         // no sound value for longer than the threshold in minutes
};

enum class AlarmLevel { Warning, Alarm }; // 预警, 报警

struct AlarmRule {
    int line = 0;     // where it is in the file, for messages
    std::string id;   // letters, digits, _ and -: labels, topics and the log name it
    std::string name; // the operator's words for it; may be empty
    AlarmScope scope = AlarmScope::All;
    int channel = 0;   // Channel, Sensor
    int position = 0;  // Sensor
    std::string group; // Group
    AlarmKind kind = AlarmKind::Above;
    AlarmLevel level = AlarmLevel::Alarm;
    // Hundredths of a degree (Above, Below, HotSpot), of a degree per hour or
    // per day (the rises), or minutes (Stale); 0 for the failures.
    int threshold = 0;
    int hysteresis = 0;             // hundredths of a degree the value must fall back past to clear
    int holdReadings = 0;           // raised only after this many readings in a row ...
    std::chrono::seconds holdFor{}; // ... or once the condition held this long; both 0: at once
    std::chrono::seconds window{};  // the rises: the time the rise is measured over
    bool operator==(const AlarmRule&) const = default;
};

struct AlarmRulesRead {
    std::vector<AlarmRule> rules;
    std::string error; // empty when read whole; else a Chinese message naming the line
    int errorLine = 0;
};

inline constexpr std::size_t kMaxAlarmRulesBytes = std::size_t(256) << 10;
inline constexpr std::size_t kMaxAlarmRules = 500;
// A rise is measured over at most a week.
inline constexpr std::chrono::seconds kMaxRiseWindow{7 * 24 * 3600};

// The file: a header naming the columns (any order) id, scope, target, kind,
// level, threshold, hysteresis, hold, window, name (id, scope, kind and level
// needed), then one rule per row. RFC 4180 quoting, a byte-order mark skipped,
// blank rows skipped, `#` at the start of a row makes it a comment.
//   scope      all | channel | group | sensor (全部 | 通道 | 分组 | 传感器)
//   target     channel: 3; group: its name; sensor: 3-12 (channel-position)
//   kind       above below rise_per_hour rise_per_day hot_spot failure not_wired
//              not_recognised power_on no_reply stale
//   level      预警 | 报警 (warning | alarm)
//   threshold  °C, °C/h, °C/d (two decimals at most), minutes for stale
//   hysteresis °C (default 0)
//   hold       "3" readings or "10min" (default: at once)
//   window     rises only: "30min", "6h", "1d"
// Anything else refuses the whole file, naming the line.
[[nodiscard]] AlarmRulesRead readAlarmRules(std::string_view text);

// The file written back (a header, every column), as readAlarmRules reads it.
[[nodiscard]] std::string alarmRulesCsv(const std::vector<AlarmRule>& rules);

// "alarms-1.csv"
[[nodiscard]] std::string alarmRulesFileName(int address);

[[nodiscard]] const char* alarmKindKey(AlarmKind kind);
[[nodiscard]] const char* alarmScopeKey(AlarmScope scope);
[[nodiscard]] const char* alarmLevelText(AlarmLevel level); // 预警 / 报警
[[nodiscard]] const char* alarmLevelKey(AlarmLevel level);  // warning / alarm
// A failure of the sensor (device class "problem") rather than heat.
[[nodiscard]] bool isFailureKind(AlarmKind kind);
// What the rule watches, in words: "高于 30.00 °C", "1小时内升温快于 2.00 °C/h", "未接线".
[[nodiscard]] std::string alarmRuleText(const AlarmRule& rule);

} // namespace kv
