#pragma once
// The traffic of the line as text lines: time of day with milliseconds,
// direction (发送 / 接收), the bytes in hex and the verdict, as the traffic
// monitor saves them and `kv7200 --trace` prints them; and the counters'
// summary that ends a run of the command-line tool.
#include "modbus/LineCounters.h"
#include "modbus/LineObserver.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv
{

// "14:03:07.125": local time of day with milliseconds.
[[nodiscard]] std::string timeOfDayText(WallClock::time_point time);
// "3.2 ms": a round-trip time with one decimal.
[[nodiscard]] std::string roundTripText(std::chrono::microseconds rtt);

// One line: time, direction, hex ("--" without bytes), and the verdict when there is one,
// separated by two blanks.
[[nodiscard]] std::string trafficLine(WallClock::time_point time, const char* direction, ByteView bytes,
                                      const std::string& verdict);

inline constexpr const char* kDirectionSent = "发送";
inline constexpr const char* kDirectionReceived = "接收";

// Turns what the line observer reports into trafficLine()s: a frame sent is a
// line; a run of bytes received is held until its verdict comes, so the line
// carries it ("正常 12.8 ms"); a verdict without bytes (无应答, or stray bytes
// after a reply) is a line of its own.
class TrafficTrace final : public LineObserver
{
  public:
    using Sink = std::function<void(const std::string& line)>;
    explicit TrafficTrace(Sink sink) : m_sink(std::move(sink)) {}
    ~TrafficTrace() override { flush(); }
    TrafficTrace(const TrafficTrace&) = delete;
    TrafficTrace& operator=(const TrafficTrace&) = delete;

    void frameSent(const SentFrame& frame) override;
    void bytesReceived(const ReceivedBytes& bytes) override;
    void exchangeJudged(const ExchangeVerdict& verdict) override;
    // Writes a run of bytes still waiting for its verdict.
    void flush();

  private:
    struct Pending {
        WallClock::time_point time;
        Bytes bytes;
    };
    Sink m_sink;
    std::optional<Pending> m_pending;
};

// The run's summary, one line each: the total, then every (address, channel)
// when there was more than one, with requests, sound replies, no reply, CRC
// errors, exceptions, other faults, stray or late bytes and the round trip.
[[nodiscard]] std::vector<std::string> summaryLines(const LineCounters& counters);

} // namespace kv
