#include "trend/AxisTicks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kv
{

ValueTicks valueTicks(double lo, double hi, int maxTicks)
{
    ValueTicks t;
    maxTicks = std::clamp(maxTicks, 1, 1000);
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo)
        return t;
    const double span = hi - lo;
    if (span <= std::max(std::abs(lo), std::abs(hi)) * 1e-12) {
        t.values.push_back(lo);
        t.decimals = 2;
        return t;
    }
    // The smallest of 1, 2, 5 x 10^k that keeps to maxTicks; each step made
    // afresh from its decade, so 0.5 is 0.5 and not 0.1 x 5.
    const auto count = [&](double step) {
        return std::floor(hi / step + 1e-9) - std::ceil(lo / step - 1e-9) + 1;
    };
    int exponent = int(std::floor(std::log10(span / maxTicks))) - 1;
    static constexpr double kMantissas[] = {1, 2, 5};
    double step = 0;
    for (int i = 0;; ++i) {
        const double decade = std::pow(10.0, exponent + i / 3);
        step = kMantissas[i % 3] * decade;
        if (count(step) <= maxTicks || i > 60)
            break;
    }
    t.step = step;
    t.decimals = std::max(0, -int(std::floor(std::log10(step) + 1e-9)));
    const double first = std::ceil(lo / step - 1e-9);
    const double last = std::floor(hi / step + 1e-9);
    for (double k = first; k <= last && t.values.size() <= std::size_t(maxTicks); ++k) {
        // Each a multiple made afresh, so no error builds up from tick to tick.
        const double v = k * step;
        t.values.push_back(v == 0 ? 0.0 : v);
    }
    return t;
}

std::string tickText(double value, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 12), value);
    std::string s(buf);
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return s;
}

TimeTicks timeTicks(std::int64_t t0, std::int64_t t1, std::int64_t utcOffsetMs, int maxTicks)
{
    static constexpr std::int64_t kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute,
                                  kDay = 24 * kHour;
    static constexpr std::int64_t kSteps[] = {
        kSecond,    2 * kSecond, 5 * kSecond, 10 * kSecond, 15 * kSecond, 30 * kSecond,
        kMinute,    2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute,
        kHour,      2 * kHour,   3 * kHour,   6 * kHour,    12 * kHour,   kDay,
        2 * kDay,   7 * kDay,    14 * kDay,   28 * kDay,    56 * kDay,    112 * kDay,
        224 * kDay, 448 * kDay,  896 * kDay,  1792 * kDay,  3584 * kDay};
    TimeTicks t;
    maxTicks = std::clamp(maxTicks, 1, 1000);
    if (t1 < t0)
        return t;
    const std::int64_t span = t1 - t0;
    t.step = kSteps[std::size(kSteps) - 1];
    for (std::int64_t s : kSteps)
        if (span / s < maxTicks) {
            t.step = s;
            break;
        }
    t.label = span >= kDay       ? TimeLabel::DayMinutes
              : t.step < kMinute ? TimeLabel::Seconds
                                 : TimeLabel::Minutes;
    // The first multiple of the step at or after t0, in local time.
    const std::int64_t local0 = t0 + utcOffsetMs;
    std::int64_t k = local0 / t.step;
    if (k * t.step < local0)
        ++k;
    for (std::int64_t tick = k * t.step - utcOffsetMs; tick <= t1 && t.values.size() <= std::size_t(maxTicks);
         tick += t.step)
        t.values.push_back(tick);
    return t;
}

} // namespace kv
