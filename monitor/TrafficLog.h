#pragma once
// The traffic log behind the window's "通信监视": every frame sent and every
// run of bytes received, newest last, at most `capacity` rows (the oldest go
// first). Verdicts attach to the row they judge: a reply's to the received
// run that completed it, "无应答" to the request itself, stray bytes to the
// run that carried them. Plain C++: the page shows it through a model.
#include "modbus/LineObserver.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace kv
{

enum class Direction { Sent, Received };

struct TrafficEntry {
    std::uint64_t seq = 0; // rises by one per row, never reused
    WallClock::time_point time;
    Direction direction = Direction::Sent;
    Bytes bytes;
    Command command = Command::Other;
    std::optional<std::chrono::microseconds> roundTrip;
    std::optional<Verdict> verdict;
    std::uint8_t exceptionCode = 0;
    std::size_t strayBytes = 0;     // bytes in this run beyond the reply (or all of it, for a stray run)
    WallClock::time_point lastByte; // of a received run

    [[nodiscard]] bool failure() const { return (verdict && *verdict != Verdict::Sound) || strayBytes > 0; }
};

// 发送 / 接收.
[[nodiscard]] const char* directionText(Direction direction);
// "正常", "异常 02 (ILLEGAL DATA ADDRESS)", "正常，多余字节 3", or "" while not judged.
[[nodiscard]] std::string entryVerdictText(const TrafficEntry& entry);
// "01 03 04 00" (upper case, one blank between bytes).
[[nodiscard]] std::string hexText(ByteView bytes);
// Local time of day with milliseconds: "14:03:07.125".
[[nodiscard]] std::string clockText(WallClock::time_point time);
// Local date and time with milliseconds: "2026-12-13 14:03:07.125".
[[nodiscard]] std::string dateTimeText(WallClock::time_point time);
// One line of the saved traffic: time, direction, hex, verdict, tab-separated, with '\n'.
[[nodiscard]] std::string trafficLine(const TrafficEntry& entry);

class TrafficLog final : public LineObserver
{
  public:
    static constexpr std::size_t kDefaultCapacity = 100'000;
    // A full log drops its oldest rows in blocks of this many (at most 1 % of
    // it), so a view over it is told of a removal once per block, not per row.
    static constexpr std::size_t kDropBlock = 1000;
    // Bytes that come within this time of the previous run, with no frame or
    // verdict between, continue that run's row.
    static constexpr std::chrono::milliseconds kRunGap{20};

    // Told before and after each change, so a Qt model can bracket it.
    class Listener
    {
      public:
        virtual ~Listener() = default;
        virtual void aboutToAppend() {}
        virtual void appended() {}
        virtual void aboutToDropOldest(std::size_t /*count*/) {}
        virtual void droppedOldest() {}
        virtual void entryChanged(std::size_t /*index*/) {}
        // A row became a failure; its place in failures().
        virtual void aboutToAddFailure(std::size_t /*place*/) {}
        virtual void failureAdded() {}
        virtual void aboutToDropOldestFailures(std::size_t /*count*/) {}
        virtual void droppedOldestFailure() {}
        virtual void aboutToClear() {}
        virtual void cleared() {}
    };

    explicit TrafficLog(std::size_t capacity = kDefaultCapacity) : m_capacity(capacity ? capacity : 1) {}

    void frameSent(const SentFrame& frame) override;
    void bytesReceived(const ReceivedBytes& bytes) override;
    void exchangeJudged(const ExchangeVerdict& verdict) override;

    void setListener(Listener* listener) { m_listener = listener; }
    // Paused: frames are counted (unshown()), not kept.
    void setPaused(bool paused) { m_paused = paused; }
    [[nodiscard]] bool paused() const { return m_paused; }
    [[nodiscard]] std::uint64_t unshown() const { return m_unshown; }
    void clear();

    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] std::size_t capacity() const { return m_capacity; }
    [[nodiscard]] const TrafficEntry& at(std::size_t index) const { return m_entries[index]; }
    // Indexes of the failing rows, oldest first.
    [[nodiscard]] std::size_t failureCount() const { return m_failures.size(); }
    [[nodiscard]] const TrafficEntry& failureAt(std::size_t i) const { return at(indexOf(m_failures[i])); }
    // Rows dropped because the log was full (the oldest, a block at a time).
    [[nodiscard]] std::uint64_t dropped() const { return m_dropped; }
    // The whole log as saved text.
    [[nodiscard]] std::string text(bool failuresOnly = false) const;

  private:
    [[nodiscard]] std::size_t indexOf(std::uint64_t seq) const
    {
        return static_cast<std::size_t>(seq - m_entries.front().seq);
    }
    TrafficEntry* find(std::optional<std::uint64_t> seq);
    void append(TrafficEntry entry);
    void changed(TrafficEntry& entry, bool wasFailure);

    std::size_t m_capacity;
    std::deque<TrafficEntry> m_entries;
    std::deque<std::uint64_t> m_failures; // seqs, ascending
    std::uint64_t m_nextSeq = 0;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_unshown = 0;
    bool m_paused = false;
    Listener* m_listener = nullptr;
    Command m_command = Command::Other;          // of the last request
    std::optional<std::uint64_t> m_lastSent;     // its row
    std::optional<std::uint64_t> m_lastReceived; // the newest received run
};

} // namespace kv
