#pragma once
// Temperatures over time for the trend chart, and their reduction to what
// the pixels can show. A channel keeps one time per reading and, per sensor
// and reading, the register word as the module sent it (kGap where the
// reading is missing), two bytes a value: 10 channels x 160 sensors x 8 hours
// at 3 s take some 30 MB. The live store is bounded (see TrendLimits): the
// newest readings stay whole, older ones are folded into buckets that keep
// each sensor's minimum and maximum, so "all" still shows the whole run.
#include "acquisition/Reading.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kv
{

// A missing reading is kept as "未接线": a gap either way.
inline constexpr std::uint16_t kGap = 0xBAD2;

// The store's time: milliseconds since the epoch.
[[nodiscard]] inline std::int64_t epochMs(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

struct TrendPoint {
    double t; // ms since the epoch
    double v; // degrees
};

struct SeriesStats {
    std::size_t count = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
};

struct ChannelTrend {
    std::vector<std::int64_t> times;                  // ms since the epoch, ascending
    std::map<int, std::vector<std::uint16_t>> values; // position -> one register word per time
    // Rows [0, coarse) are buckets of older readings, two rows each: per
    // sensor its minimum and maximum, in the order they came (a status word
    // when the bucket had no value). A bucket with no value at all marks a
    // stop. The steps between these rows are no gaps.
    std::size_t coarse = 0;
    std::size_t bucketRows = 0; // readings the next bucket takes
};

// How much of a channel the live store keeps whole. Without fineRows, everything.
struct TrendLimits {
    std::size_t fineRows = 0;      // the newest readings, kept as they came (0: no limit)
    std::size_t bucketRows = 10;   // readings per bucket at first
    std::size_t maxBuckets = 1000; // past this, neighbouring buckets merge and new ones take twice as many
    std::size_t batch = 16;        // buckets folded at a time (fewer, larger moves)
};

class TrendStore
{
  public:
    using Key = std::pair<int, int>; // address, channel

    TrendStore() = default;
    explicit TrendStore(TrendLimits limits) : m_limits(limits) {}

    void add(const ChannelReading& reading);
    void add(std::int64_t timeMs, int address, int channel, int position, std::uint16_t raw);
    // A reading that failed: a row of gaps at its time, so no line is drawn
    // across it even when the readings either side are close enough.
    void addFailure(std::int64_t timeMs, int address, int channel);
    void clear() { m_channels.clear(); }

    [[nodiscard]] const std::map<Key, ChannelTrend>& channels() const { return m_channels; }
    [[nodiscard]] const ChannelTrend* channel(Key key) const;
    [[nodiscard]] std::size_t points() const;
    [[nodiscard]] std::size_t bytes() const; // memory the values and times take

  private:
    // The row for time t: the last one when t is its time, else a new one;
    // none for a time before the readings kept whole.
    std::optional<std::size_t> rowFor(ChannelTrend& ch, std::int64_t t);
    // Folds the oldest whole readings into buckets when there are too many.
    void fold(ChannelTrend& ch);
    std::map<Key, ChannelTrend> m_channels;
    TrendLimits m_limits;
};

// The longest step between two readings that is still drawn as a line:
// 2.5 x the median step of the times (missing readings beyond it are gaps).
[[nodiscard]] std::int64_t gapStep(std::span<const std::int64_t> times);

// The points of one sensor within [t0, t1] reduced to at most two per pixel
// column (its minimum and maximum, in the order they came), as line pieces:
// 未接线 / 未识别 / missing or a step longer than maxStep ends a piece. Steps
// within the first coarseRows rows (a store's buckets) are never too long.
[[nodiscard]] std::vector<std::vector<TrendPoint>>
reduceSeries(std::span<const std::int64_t> times, std::span<const std::uint16_t> values, std::int64_t t0,
             std::int64_t t1, int columns, std::int64_t maxStep, std::size_t coarseRows = 0);

// Min / max / mean of the values within [t0, t1], gaps left out. Over a
// store's buckets the mean is that of their minima and maxima.
[[nodiscard]] SeriesStats seriesStats(std::span<const std::int64_t> times,
                                      std::span<const std::uint16_t> values, std::int64_t t0,
                                      std::int64_t t1);

} // namespace kv
