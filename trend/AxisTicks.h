#pragma once
// Ticks at round values for the chart's axes and the heat map's scale: a
// value axis steps by 1, 2 or 5 times a power of ten, a time axis by whole
// local seconds, minutes, hours or days.
#include <cstdint>
#include <string>
#include <vector>

namespace kv
{

struct ValueTicks {
    double step = 0;
    int decimals = 0; // what a label needs to tell two ticks apart
    std::vector<double> values;
};

// At most maxTicks ticks within [lo, hi] (fewer when the range is narrow),
// each a whole multiple of the step. A range that is empty, reversed or not
// finite gives no ticks.
[[nodiscard]] ValueTicks valueTicks(double lo, double hi, int maxTicks);

// "23.5" with the ticks' decimals; "-0" never shows.
[[nodiscard]] std::string tickText(double value, int decimals);

enum class TimeLabel { Seconds, Minutes, DayMinutes }; // HH:mm:ss, HH:mm, MM-dd HH:mm

struct TimeTicks {
    std::int64_t step = 0; // ms
    TimeLabel label = TimeLabel::Minutes;
    std::vector<std::int64_t> values; // ms since the epoch
};

// At most maxTicks ticks within [t0, t1] (ms since the epoch) on whole
// multiples of the step in local time, which is UTC + utcOffsetMs.
[[nodiscard]] TimeTicks timeTicks(std::int64_t t0, std::int64_t t1, std::int64_t utcOffsetMs, int maxTicks);

} // namespace kv
