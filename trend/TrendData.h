#pragma once
// Temperatures over time for the trend chart, and their reduction to what
// the pixels can show. A channel keeps one time per reading and, per sensor
// and reading, the register word as the module sent it (kGap where the
// reading is missing), two bytes a value: 10 channels x 160 sensors x 8 hours
// at 3 s take some 30 MB.
#include "acquisition/Reading.h"

#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace kv
{

// A missing reading is kept as "未接线": a gap either way.
inline constexpr std::uint16_t kGap = 0xBAD2;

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
};

class TrendStore
{
  public:
    using Key = std::pair<int, int>; // address, channel

    void add(const ChannelReading& reading);
    void add(std::int64_t timeMs, int address, int channel, int position, std::uint16_t raw);
    void clear() { m_channels.clear(); }

    [[nodiscard]] const std::map<Key, ChannelTrend>& channels() const { return m_channels; }
    [[nodiscard]] const ChannelTrend* channel(Key key) const;
    [[nodiscard]] std::size_t points() const;
    [[nodiscard]] std::size_t bytes() const; // memory the values and times take

  private:
    // The row for time t: the last one when t is its time, else a new one.
    std::size_t rowFor(ChannelTrend& ch, std::int64_t t);
    std::map<Key, ChannelTrend> m_channels;
};

// The longest step between two readings that is still drawn as a line:
// 2.5 x the median step of the times (missing readings beyond it are gaps).
[[nodiscard]] std::int64_t gapStep(std::span<const std::int64_t> times);

// The points of one sensor within [t0, t1] reduced to at most two per pixel
// column (its minimum and maximum, in the order they came), as line pieces:
// 未接线 / 未识别 / missing or a step longer than maxStep ends a piece.
[[nodiscard]] std::vector<std::vector<TrendPoint>> reduceSeries(std::span<const std::int64_t> times,
                                                                std::span<const std::uint16_t> values,
                                                                std::int64_t t0, std::int64_t t1, int columns,
                                                                std::int64_t maxStep);

// Min / max / mean of the values within [t0, t1], gaps left out.
[[nodiscard]] SeriesStats seriesStats(std::span<const std::int64_t> times,
                                      std::span<const std::uint16_t> values, std::int64_t t0,
                                      std::int64_t t1);

} // namespace kv
