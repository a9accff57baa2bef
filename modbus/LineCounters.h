#pragma once
// Counters of the line, per module address and channel and in total:
// requests, sound replies, each kind of failure, stray bytes and the
// round-trip time (min, median, 95th percentile, max). Memory stays fixed
// however long a run lasts: round trips go into a histogram of whole
// milliseconds.
#include "modbus/LineObserver.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace kv
{

struct RoundTripStats {
    std::chrono::microseconds min{0};
    std::chrono::microseconds median{0};
    std::chrono::microseconds p95{0};
    std::chrono::microseconds max{0};
};

class CounterSet
{
  public:
    std::uint64_t requests = 0;
    std::uint64_t sound = 0;
    std::uint64_t noReply = 0;
    std::uint64_t crc = 0;
    std::uint64_t address = 0;
    std::uint64_t function = 0;
    std::uint64_t exception = 0;
    std::uint64_t shape = 0;
    std::uint64_t incomplete = 0;
    std::uint64_t strayBytes = 0;  // bytes
    std::uint64_t strayEvents = 0; // runs of stray bytes

    void addVerdict(const ExchangeVerdict& verdict);
    // Every failure (all replies that were not sound, stray bytes excluded).
    [[nodiscard]] std::uint64_t failures() const;
    // None until a round trip was measured.
    [[nodiscard]] std::optional<RoundTripStats> roundTrip() const;

  private:
    static constexpr std::size_t kBuckets = 10'000; // 0 .. 9,999 ms, the last takes all above
    void addRoundTrip(std::chrono::microseconds rtt);
    std::array<std::uint32_t, kBuckets> m_histogram{};
    std::uint64_t m_samples = 0;
    std::chrono::microseconds m_min{0};
    std::chrono::microseconds m_max{0};
};

// Counts what the line observer reports: each request once, each verdict
// into its (address, channel) set and into the total.
class LineCounters final : public LineObserver
{
  public:
    using Key = std::pair<int, int>; // address, channel

    void frameSent(const SentFrame& frame) override;
    void bytesReceived(const ReceivedBytes&) override {}
    void exchangeJudged(const ExchangeVerdict& verdict) override;

    void reset();
    [[nodiscard]] const CounterSet& total() const { return m_total; }
    [[nodiscard]] const std::map<Key, CounterSet>& byChannel() const { return m_byChannel; }
    // When the last sound reply from (address, channel) came.
    [[nodiscard]] std::optional<WallClock::time_point> lastSuccess(Key key) const;

  private:
    CounterSet m_total;
    std::map<Key, CounterSet> m_byChannel;
    std::map<Key, WallClock::time_point> m_lastSuccess;
};

} // namespace kv
