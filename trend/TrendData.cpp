#include "trend/TrendData.h"

#include <algorithm>
#include <optional>

namespace kv
{

namespace
{

// Hundredths, or none for a status word.
std::optional<int> valueOf(std::uint16_t word)
{
    const SensorValue v = sensorValue(word);
    if (v.state != SensorState::Value)
        return std::nullopt;
    return v.hundredths;
}

std::pair<std::size_t, std::size_t> rangeOf(std::span<const std::int64_t> times, std::int64_t t0,
                                            std::int64_t t1)
{
    const auto b = std::lower_bound(times.begin(), times.end(), t0);
    const auto e = std::upper_bound(b, times.end(), t1);
    return {static_cast<std::size_t>(b - times.begin()), static_cast<std::size_t>(e - times.begin())};
}

} // namespace

std::size_t TrendStore::rowFor(ChannelTrend& ch, std::int64_t t)
{
    if (!ch.times.empty() && ch.times.back() == t)
        return ch.times.size() - 1;
    // Readings come in time order; one that does not is kept in order all the same.
    const auto at = std::upper_bound(ch.times.begin(), ch.times.end(), t);
    const auto index = static_cast<std::size_t>(at - ch.times.begin());
    ch.times.insert(at, t);
    for (auto& [pos, v] : ch.values)
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(index), kGap);
    return index;
}

void TrendStore::add(std::int64_t timeMs, int address, int channel, int position, std::uint16_t raw)
{
    ChannelTrend& ch = m_channels[{address, channel}];
    const std::size_t row = rowFor(ch, timeMs);
    auto [it, fresh] = ch.values.try_emplace(position);
    if (fresh)
        it->second.assign(ch.times.size(), kGap);
    it->second[row] = raw;
}

void TrendStore::add(const ChannelReading& r)
{
    const auto t = std::chrono::duration_cast<std::chrono::milliseconds>(r.time.time_since_epoch()).count();
    ChannelTrend& ch = m_channels[{r.address, r.channel}];
    const std::size_t row = rowFor(ch, t);
    for (std::size_t k = 0; k < r.raw.size(); ++k) {
        auto [it, fresh] = ch.values.try_emplace(r.start + static_cast<int>(k));
        if (fresh)
            it->second.assign(ch.times.size(), kGap);
        it->second[row] = r.raw[k];
    }
}

const ChannelTrend* TrendStore::channel(Key key) const
{
    const auto it = m_channels.find(key);
    return it == m_channels.end() ? nullptr : &it->second;
}

std::size_t TrendStore::points() const
{
    std::size_t n = 0;
    for (const auto& [key, ch] : m_channels)
        n += ch.times.size() * ch.values.size();
    return n;
}

std::size_t TrendStore::bytes() const
{
    std::size_t n = 0;
    for (const auto& [key, ch] : m_channels) {
        n += ch.times.capacity() * sizeof(std::int64_t);
        for (const auto& [pos, v] : ch.values)
            n += v.capacity() * sizeof(std::uint16_t);
    }
    return n;
}

std::int64_t gapStep(std::span<const std::int64_t> times)
{
    if (times.size() < 2)
        return INT64_MAX;
    // The newest steps tell the current rhythm; a hundred are plenty.
    const std::size_t n = std::min<std::size_t>(times.size() - 1, 100);
    std::vector<std::int64_t> steps;
    steps.reserve(n);
    for (std::size_t i = times.size() - n; i < times.size(); ++i)
        steps.push_back(times[i] - times[i - 1]);
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(n / 2), steps.end());
    const std::int64_t median = std::max<std::int64_t>(steps[n / 2], 1);
    return median * 5 / 2;
}

std::vector<std::vector<TrendPoint>> reduceSeries(std::span<const std::int64_t> times,
                                                  std::span<const std::uint16_t> values, std::int64_t t0,
                                                  std::int64_t t1, int columns, std::int64_t maxStep)
{
    std::vector<std::vector<TrendPoint>> pieces;
    if (times.size() != values.size() || t1 < t0 || columns < 1)
        return pieces;
    std::int32_t loV = 0, hiV = 0; // the column's min and max
    const auto [b, e] = rangeOf(times, t0, t1);
    const double span = static_cast<double>(std::max<std::int64_t>(t1 - t0, 1));

    std::vector<TrendPoint> piece;
    long long column = -1;
    std::size_t lo = 0, hi = 0; // indexes of the column's min and max
    bool inColumn = false;
    std::int64_t lastT = 0;
    const auto flushColumn = [&] {
        if (!inColumn)
            return;
        const bool loFirst = lo <= hi;
        piece.push_back({double(times[loFirst ? lo : hi]), (loFirst ? loV : hiV) / 100.0});
        if (lo != hi)
            piece.push_back({double(times[loFirst ? hi : lo]), (loFirst ? hiV : loV) / 100.0});
        inColumn = false;
    };
    const auto endPiece = [&] {
        flushColumn();
        if (!piece.empty())
            pieces.push_back(std::move(piece));
        piece.clear();
        column = -1;
    };

    for (std::size_t i = b; i < e; ++i) {
        const std::optional<int> value = valueOf(values[i]);
        if (!value) {
            endPiece();
            continue;
        }
        const std::int32_t v = *value;
        if ((inColumn || !piece.empty()) && times[i] - lastT > maxStep)
            endPiece();
        lastT = times[i];
        const auto col = static_cast<long long>((double(times[i] - t0) / span) * columns);
        if (col != column || !inColumn) {
            flushColumn();
            column = col;
            inColumn = true;
            lo = hi = i;
            loV = hiV = v;
            continue;
        }
        if (v < loV) {
            lo = i;
            loV = v;
        }
        if (v > hiV) {
            hi = i;
            hiV = v;
        }
    }
    endPiece();
    return pieces;
}

SeriesStats seriesStats(std::span<const std::int64_t> times, std::span<const std::uint16_t> values,
                        std::int64_t t0, std::int64_t t1)
{
    SeriesStats s;
    if (times.size() != values.size())
        return s;
    const auto [b, e] = rangeOf(times, t0, t1);
    long long sum = 0;
    std::int32_t mn = INT32_MAX, mx = INT32_MIN;
    for (std::size_t i = b; i < e; ++i) {
        const std::optional<int> value = valueOf(values[i]);
        if (!value)
            continue;
        const std::int32_t v = *value;
        ++s.count;
        sum += v;
        mn = std::min(mn, v);
        mx = std::max(mx, v);
    }
    if (s.count) {
        s.min = mn / 100.0;
        s.max = mx / 100.0;
        s.mean = double(sum) / double(s.count) / 100.0;
    }
    return s;
}

} // namespace kv
