#pragma once
// "找传感器": a technician warms one sensor (a hand, a warm cloth on the
// cable) while the channels are read again and again; the position whose
// value rises fastest over the last few readings is the one touched.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kv
{

class RiseFinder
{
  public:
    // How far back a rise is measured: the latest value over the lowest of this span.
    // A hand warms a sensor within seconds; a long span would let drift add up.
    static constexpr std::chrono::seconds kWindow{20};
    // Less than this is drift or noise (hundredths of °C).
    static constexpr int kMinRise = 20;

    // One reading of a channel, positions 1..n; status words and 85.00 count as no value.
    void add(int channel, const std::vector<std::uint16_t>& raw, std::chrono::steady_clock::time_point at);
    void clear() { m_seen.clear(); }

    struct Lead {
        int channel = 0;
        int position = 0;
        int rise = 0;     // hundredths of °C
        int runnerUp = 0; // the next position's rise
        std::uint16_t raw = 0;
    };
    // The position that rose most (at least kMinRise); none while nothing has.
    [[nodiscard]] std::optional<Lead> leader() const;

  private:
    struct Seen {
        std::chrono::steady_clock::time_point at;
        int hundredths = 0;
    };
    std::map<std::pair<int, int>, std::vector<Seen>> m_seen; // oldest first
    std::map<std::pair<int, int>, std::uint16_t> m_last;
};

} // namespace kv
