#pragma once
// The rules of one module evaluated round by round: which places are in
// alarm, and what was raised and cleared. One engine for the window and for
// kv7200, so both raise the same alarms from the same readings.
#include "alarm/AlarmRules.h"
#include "alarm/GroupStats.h"
#include "alarm/ModuleRound.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kv
{

struct AlarmChange {
    enum class Kind { Raised, Cleared };
    Kind kind = Kind::Raised;
    std::size_t rule = 0; // index into rules()
    int channel = 0;
    int position = 0;
    std::chrono::system_clock::time_point time; // the round's
    std::string value;                          // the place's value as shown: "31.20", "未接线", ...
    bool operator==(const AlarmChange&) const = default;
};

struct ActiveAlarm {
    std::size_t rule = 0;
    int channel = 0;
    int position = 0;
    std::chrono::system_clock::time_point raisedAt;
    std::string value; // the latest
};

// One module's alarms and groups after a round, as a copy the outputs can keep.
struct AlarmStatus {
    int address = 0;
    std::vector<AlarmRule> rules;
    std::vector<ActiveAlarm> active;
    std::vector<GroupStat> groups;
};

class AlarmEngine
{
  public:
    // Samples a rise rule keeps per sensor, whatever the interval: the window in this many steps.
    static constexpr int kRiseSteps = 24;

    AlarmEngine() = default;
    AlarmEngine(std::vector<AlarmRule> rules, const SensorNames& names);

    // One pass over a round; the alarms raised and cleared by it, by rule, then place.
    [[nodiscard]] std::vector<AlarmChange> evaluate(const ModuleRound& round);
    // The same where places come a channel at a time (the window): `latest` holds every
    // place's last reading, for the groups; only the places marked in `fresh` are judged.
    [[nodiscard]] std::vector<AlarmChange> evaluate(const ModuleRound& latest,
                                                    const std::vector<bool>& fresh);

    [[nodiscard]] const std::vector<AlarmRule>& rules() const { return m_rules; }
    [[nodiscard]] const SensorGroups& groups() const { return m_groups; }
    // The figures of each group in the last round evaluated.
    [[nodiscard]] const std::vector<GroupStat>& groupStats() const { return m_stats; }
    // Every alarm standing now, by rule, then place.
    [[nodiscard]] std::vector<ActiveAlarm> active() const;
    [[nodiscard]] bool isActive(std::size_t rule, int channel, int position) const;
    // An alarm that stood before a restart (from the alarm log): it stands again without a new
    // raise, and clears as any other. False when the rule does not cover the place.
    bool restore(std::size_t rule, int channel, int position, std::chrono::system_clock::time_point raisedAt);
    // Samples held for the rise rules (bounded by kRiseSteps per sensor and window).
    [[nodiscard]] std::size_t riseSamples() const;

  private:
    std::vector<AlarmChange> pass(const ModuleRound& round, const std::vector<bool>* fresh);
    struct Cell {
        std::int64_t since = 0; // ms: the condition first held (pending), or the raise (active)
        std::int32_t count = 0; // readings in a row the condition held
        bool active = false;
        bool pending = false;
    };
    struct Sample {
        std::int64_t at = 0; // ms
        std::int32_t value = 0;
    };
    // A sensor's samples for one window length, oldest first, at most kRiseSteps + 2.
    struct History {
        std::vector<Sample> samples;
    };
    struct RuleState {
        std::vector<std::uint16_t> places; // the places in its scope
        std::vector<Cell> cells;           // by index into places
        int window = -1;                   // rises: index into m_windows
        int group = -1;                    // Group scope: index into the groups
        std::size_t live = 0;              // cells active or pending
    };
    // Whether a rule none of whose places is active or pending could raise in this round
    // (true when unsure): otherwise its pass would change nothing and is left out.
    [[nodiscard]] bool mayRaise(const AlarmRule& r, const RuleState& st, std::int64_t now) const;
    // The bounds of a round's judged places, for mayRaise.
    struct Bounds {
        bool any = false; // a sound value among them
        int min = 0, max = 0;
        void take(int v)
        {
            min = any ? std::min(min, v) : v;
            max = any ? std::max(max, v) : v;
            any = true;
        }
    };
    Bounds m_all;
    std::vector<Bounds> m_byChannel;
    std::vector<Bounds> m_byGroup;
    unsigned m_statesSeen = 0;      // bit per PlaceState among the judged places
    std::int64_t m_oldestSound = 0; // the oldest m_lastSound among them
    bool m_anyJudged = false;
    // Rises per window and kind (per hour, per day), computed once a round for the rules that share them.
    std::vector<std::vector<double>> m_rates;
    std::vector<bool> m_rateDone;

    std::vector<AlarmRule> m_rules;
    SensorGroups m_groups;
    std::vector<RuleState> m_state;
    std::vector<std::chrono::seconds> m_windows;   // distinct rise windows
    std::vector<std::vector<History>> m_histories; // by window, then place
    std::vector<std::int64_t> m_lastSound;         // ms; 0: never seen
    std::vector<GroupStat> m_stats;
    ModuleRound m_last; // for the values active() shows
};

} // namespace kv
