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

std::optional<std::size_t> TrendStore::rowFor(ChannelTrend& ch, std::int64_t t)
{
    if (!ch.times.empty() && ch.times.back() == t)
        return ch.times.size() - 1;
    // Older than the buckets' end: its bucket is made; such a reading is dropped.
    if (ch.coarse > 0 && t <= ch.times[ch.coarse - 1])
        return std::nullopt;
    // Readings come in time order; one that does not is kept in order all the same.
    const auto at =
        std::upper_bound(ch.times.begin() + static_cast<std::ptrdiff_t>(ch.coarse), ch.times.end(), t);
    const auto index = static_cast<std::size_t>(at - ch.times.begin());
    ch.times.insert(at, t);
    for (auto& [pos, v] : ch.values)
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(index), kGap);
    return index;
}

void TrendStore::add(std::int64_t timeMs, int address, int channel, int position, std::uint16_t raw)
{
    ChannelTrend& ch = m_channels[{address, channel}];
    const auto row = rowFor(ch, timeMs);
    if (!row)
        return;
    auto [it, fresh] = ch.values.try_emplace(position);
    if (fresh)
        it->second.assign(ch.times.size(), kGap);
    it->second[*row] = raw;
    fold(ch);
}

void TrendStore::addFailure(std::int64_t timeMs, int address, int channel)
{
    ChannelTrend& ch = m_channels[{address, channel}];
    // A new row starts with a gap for every sensor.
    if (rowFor(ch, timeMs))
        fold(ch);
}

void TrendStore::add(const ChannelReading& r)
{
    const auto t = epochMs(r.time);
    ChannelTrend& ch = m_channels[{r.address, r.channel}];
    const auto row = rowFor(ch, t);
    if (!row)
        return;
    for (std::size_t k = 0; k < r.raw.size(); ++k) {
        auto [it, fresh] = ch.values.try_emplace(r.start + static_cast<int>(k));
        if (fresh)
            it->second.assign(ch.times.size(), kGap);
        it->second[*row] = r.raw[k];
    }
    fold(ch);
}

namespace
{

// One bucket: its first and last time, and per sensor (in the map's order)
// the word at each of its two rows.
struct Bucket {
    std::int64_t t1 = 0, t2 = 0;
    std::vector<std::uint16_t> first, second;
    bool hasValue = false;
};

// Minimum and maximum of a run of words in the order they came; the last
// status word when there is no value.
struct Extremes {
    std::optional<int> lo, hi;
    std::size_t loAt = 0, hiAt = 0;
    std::uint16_t loWord = kGap, hiWord = kGap, status = kGap;
    void take(std::uint16_t word, std::size_t at)
    {
        const std::optional<int> v = valueOf(word);
        if (!v) {
            status = word;
            return;
        }
        if (!lo || *v < *lo) {
            lo = v;
            loAt = at;
            loWord = word;
        }
        if (!hi || *v > *hi) {
            hi = v;
            hiAt = at;
            hiWord = word;
        }
    }
    void into(Bucket& b, std::size_t k) const
    {
        if (!lo) {
            b.first[k] = b.second[k] = status;
            return;
        }
        b.hasValue = true;
        const bool loFirst = loAt <= hiAt;
        b.first[k] = loFirst ? loWord : hiWord;
        b.second[k] = loFirst ? hiWord : loWord;
    }
};

Bucket gapBucket(std::int64_t t1, std::int64_t t2, std::size_t sensors)
{
    Bucket b;
    b.t1 = t1;
    b.t2 = std::max(t1, t2);
    b.first.assign(sensors, kGap);
    b.second.assign(sensors, kGap);
    return b;
}

Bucket merged(const Bucket& a, const Bucket& b)
{
    Bucket m;
    m.t1 = a.t1;
    m.t2 = b.t2;
    const std::size_t n = a.first.size();
    m.first.resize(n);
    m.second.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        Extremes e;
        e.take(a.first[k], 0);
        e.take(a.second[k], 1);
        e.take(b.first[k], 2);
        e.take(b.second[k], 3);
        e.into(m, k);
    }
    return m;
}

// Neighbours merged pairwise; a stop merges only with a stop, unless that
// would leave too many buckets.
std::vector<Bucket> halved(const std::vector<Bucket>& in, bool keepStops)
{
    std::vector<Bucket> out;
    out.reserve(in.size() / 2 + 1);
    for (std::size_t i = 0; i < in.size();) {
        if (i + 1 < in.size() && (!keepStops || in[i].hasValue == in[i + 1].hasValue)) {
            out.push_back(merged(in[i], in[i + 1]));
            i += 2;
        } else {
            out.push_back(in[i]);
            ++i;
        }
    }
    return out;
}

} // namespace

void TrendStore::fold(ChannelTrend& ch)
{
    if (m_limits.fineRows == 0)
        return;
    if (ch.bucketRows == 0)
        ch.bucketRows = std::max<std::size_t>(m_limits.bucketRows, 1);
    // Whole buckets at a time, but never more than the readings kept whole: the
    // part kept whole stays within fineRows + max(fineRows, bucketRows).
    const std::size_t batchRows =
        ch.bucketRows * std::max<std::size_t>(1, std::min(std::max<std::size_t>(m_limits.batch, 1),
                                                          m_limits.fineRows / ch.bucketRows));
    const std::size_t fine = ch.times.size() - ch.coarse;
    if (fine < m_limits.fineRows + batchRows)
        return;

    const std::size_t sensors = ch.values.size();
    std::vector<const std::vector<std::uint16_t>*> columns;
    for (const auto& [pos, v] : ch.values)
        columns.push_back(&v);

    // The buckets there are.
    std::vector<Bucket> buckets;
    for (std::size_t r = 0; r + 1 < ch.coarse; r += 2) {
        Bucket b;
        b.t1 = ch.times[r];
        b.t2 = ch.times[r + 1];
        b.first.resize(sensors);
        b.second.resize(sensors);
        for (std::size_t k = 0; k < sensors; ++k) {
            b.first[k] = (*columns[k])[r];
            b.second[k] = (*columns[k])[r + 1];
            b.hasValue = b.hasValue || valueOf(b.first[k]) || valueOf(b.second[k]);
        }
        buckets.push_back(std::move(b));
    }

    // The oldest whole readings into new buckets. A step the current rhythm
    // draws as a gap becomes a stop of its own: the line must still break there.
    const std::int64_t maxStep = gapStep(std::span<const std::int64_t>(ch.times).subspan(ch.coarse));
    const std::size_t from = ch.coarse, to = ch.coarse + batchRows;
    for (std::size_t i = from; i < to;) {
        if (i > 0 && ch.times[i] - ch.times[i - 1] > maxStep)
            buckets.push_back(gapBucket(ch.times[i - 1] + 1, ch.times[i] - 1, sensors));
        std::size_t j = i + 1;
        while (j < to && j - i < ch.bucketRows && ch.times[j] - ch.times[j - 1] <= maxStep)
            ++j;
        Bucket b;
        b.t1 = ch.times[i];
        b.t2 = ch.times[j - 1];
        b.first.resize(sensors);
        b.second.resize(sensors);
        for (std::size_t k = 0; k < sensors; ++k) {
            Extremes e;
            for (std::size_t r = i; r < j; ++r)
                e.take((*columns[k])[r], r);
            e.into(b, k);
        }
        buckets.push_back(std::move(b));
        i = j;
    }

    if (buckets.size() > m_limits.maxBuckets) {
        buckets = halved(buckets, true);
        if (buckets.size() > m_limits.maxBuckets)
            buckets = halved(buckets, false);
        ch.bucketRows *= 2;
    }

    // Buckets, then the readings still whole; room for the next batch.
    const std::size_t rows = 2 * buckets.size() + (ch.times.size() - to);
    std::vector<std::int64_t> times;
    times.reserve(rows + batchRows);
    for (const Bucket& b : buckets) {
        times.push_back(b.t1);
        times.push_back(b.t2);
    }
    times.insert(times.end(), ch.times.begin() + static_cast<std::ptrdiff_t>(to), ch.times.end());
    std::size_t k = 0;
    for (auto& [pos, v] : ch.values) {
        std::vector<std::uint16_t> words;
        words.reserve(rows + batchRows);
        for (const Bucket& b : buckets) {
            words.push_back(b.first[k]);
            words.push_back(b.second[k]);
        }
        words.insert(words.end(), v.begin() + static_cast<std::ptrdiff_t>(to), v.end());
        v.swap(words);
        ++k;
    }
    ch.times.swap(times);
    ch.coarse = 2 * buckets.size();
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
                                                  std::int64_t t1, int columns, std::int64_t maxStep,
                                                  std::size_t coarseRows)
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
        if ((inColumn || !piece.empty()) && i >= coarseRows && times[i] - lastT > maxStep)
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
