#include "commission/FindSensor.h"

#include "acquisition/Decode.h"
#include "commission/Check.h"

#include <algorithm>

namespace kv
{

void RiseFinder::add(int channel, const std::vector<std::uint16_t>& raw,
                     std::chrono::steady_clock::time_point at)
{
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const int d = decodeRaw(raw[i]);
        if (d == kNotWired || d == kNotRecognised || d == kPowerOnHundredths)
            continue;
        const std::pair<int, int> place{channel, int(i) + 1};
        auto& seen = m_seen[place];
        seen.push_back({at, d});
        while (!seen.empty() && seen.front().at < at - kWindow)
            seen.erase(seen.begin());
        m_last[place] = raw[i];
    }
}

std::optional<RiseFinder::Lead> RiseFinder::leader() const
{
    Lead best;
    bool found = false;
    int second = 0;
    for (const auto& [at, seen] : m_seen) {
        if (seen.size() < 2)
            continue;
        int lowest = seen.front().hundredths;
        for (const Seen& v : seen)
            lowest = std::min(lowest, v.hundredths);
        const int rise = seen.back().hundredths - lowest;
        if (!found || rise > best.rise) {
            if (found)
                second = std::max(second, best.rise);
            best = {at.first, at.second, rise, 0, m_last.at(at)};
            found = true;
        } else {
            second = std::max(second, rise);
        }
    }
    if (!found || best.rise < kMinRise)
        return std::nullopt;
    best.runnerUp = second;
    return best;
}

} // namespace kv
