#pragma once
// The health check: what was read from a module (its channels' readings over
// one or more rounds and their serial-number tables) in, the list of sensors
// that need attention out. The window and `kv7200 check` gather the survey
// each over its own line; the rules are here, once.
#include "commission/Finding.h"
#include "sensors/SensorNames.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv
{

// The register a one-wire temperature sensor reports before its first conversion.
inline constexpr int kPowerOnHundredths = 8500;

struct ChannelRound {
    std::vector<std::uint16_t> raw;             // positions 1..n; empty when the reading failed
    std::string failure;                        // verdict key when it failed: no_reply, crc, exception, ...
    std::chrono::system_clock::time_point at{}; // when it was read
    [[nodiscard]] bool ok() const { return failure.empty(); }
};

struct ChannelSurvey {
    int channel = 0;
    std::vector<ChannelRound> rounds;
    // Positions 1..n of the channel's table; none when its read failed.
    std::optional<std::vector<SerialNumber>> table;
    std::string tableFailure; // verdict key when the table read failed
};

struct ModuleSurvey {
    int address = 1;
    int count = 40; // positions 1..count of every channel
    int rounds = 1; // rounds asked for
    std::vector<ChannelSurvey> channels;
    std::chrono::system_clock::time_point started{};
    std::chrono::system_clock::time_point finished{};
};

// A sensor in grain or a cold store holds one value for many minutes: only
// an observation this long can call an unchanging value stuck.
inline constexpr std::chrono::minutes kDefaultStuckSpan{30};

struct CheckLimits {
    int minHundredths = -5500; // the one-wire sensors' range, -55..125 °C
    int maxHundredths = 12500;
    // Between the first and the last round that read a position, at least.
    std::chrono::milliseconds stuckSpan = kDefaultStuckSpan;
};

// How long the check watched the module: from the first to the last round
// read (over every channel; nothing from one round).
[[nodiscard]] std::chrono::milliseconds observationSpan(const ModuleSurvey& survey);

// Which tests the observation allowed, in one sentence for the window, the
// command line and the report: "观察时长 2分钟（3轮），不足30分钟：未检查“数值不变”。"
// or "观察时长 45分钟（10轮）：已检查“数值不变”（30分钟以上不变）。"
struct CheckScope {
    std::chrono::milliseconds span{0};
    bool stuckTested = false;
    std::string text;
};
[[nodiscard]] CheckScope checkScope(const ModuleSurvey& survey, const CheckLimits& limits);

// "45分钟", "1小时30分钟", "40秒", "0.6秒".
[[nodiscard]] std::string durationText(std::chrono::milliseconds span);

// "-55", "125", "30.5", "-0.25" as hundredths; nothing for anything else
// (more than two decimals, not a number, beyond ±400.00).
[[nodiscard]] std::optional<int> parseLimit(std::string_view text);

// "1-4", "1,3,5-7" as channels 1..10 in the order given, without repeats, by the
// rules of every number list (common/NumberList.h); nothing for anything else.
[[nodiscard]] std::optional<std::vector<int>> parseChannelList(std::string_view text);

// Every finding, ordered by channel, position (the channel's own first) and kind.
//  - no_reply: a channel with a failed reading in any round, or a failed table read.
//  - not_wired / not_recognised: the status word in any round.
//  - power_on_value: 85.00 in any round.
//  - out_of_range: a value outside the limits in any round (85.00 aside,
//    which is power_on_value); the value furthest out is given.
//  - stuck: every round that read the position the same temperature (85.00
//    aside), those rounds at least limits.stuckSpan apart, first to last.
//  - empty_serial: a table entry of all 00 (or all FF) at a position that
//    read something other than 未接线.
//  - bad_serial_crc: a non-empty entry whose eighth byte is not the one-wire
//    CRC-8 of the first seven.
//  - duplicate_serial: a non-empty entry that stands at another place of the
//    module too; every such place, each naming the others.
[[nodiscard]] std::vector<Finding> checkModule(const ModuleSurvey& survey, const CheckLimits& limits,
                                               const SensorNames& names);

// An entry of all 00 or all FF: nothing stored there.
[[nodiscard]] bool isEmptySerial(const SerialNumber& sn);
[[nodiscard]] bool serialCrcOk(const SerialNumber& sn);

// A position's readings over the rounds that read it.
struct PositionStats {
    int rounds = 0;                    // rounds that read the position
    int values = 0;                    // of them, temperatures (not status words)
    std::optional<std::uint16_t> last; // the last register read
    int min = 0, max = 0;              // hundredths, when values > 0
    double mean = 0;                   // hundredths, when values > 0
};
[[nodiscard]] PositionStats positionStats(const ChannelSurvey& channel, int position);

// "通道2位置7", as findings and the report name a place.
[[nodiscard]] std::string placeText(int channel, int position);

} // namespace kv
