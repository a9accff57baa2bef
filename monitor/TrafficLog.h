#pragma once
// The traffic log behind the window's "通信监视": every frame sent and every
// run of bytes received, newest last, at most `capacity` rows (the oldest go
// first). Verdicts attach to the row they judge: a reply's to the received
// run that completed it, "无应答" to the request itself, stray bytes to the
// run that carried them. Plain C++: the page shows it through a model.
#include "modbus/LineObserver.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv
{

enum class Direction { Sent, Received };

// A row as read back. Its bytes are a view into the log: valid until the log
// next changes (a row of an older, packed block keeps its unpacked copy alive).
struct TrafficEntry {
    std::uint64_t seq = 0; // rises by one per row, never reused
    WallClock::time_point time;
    Direction direction = Direction::Sent;
    ByteView bytes;
    Command command = Command::Other;
    std::optional<std::chrono::microseconds> roundTrip;
    std::optional<Verdict> verdict;
    std::uint8_t exceptionCode = 0;
    std::size_t strayBytes = 0; // bytes in this run beyond the reply (or all of it, for a stray run)
    // A stray run taken for the late answer to a request: this long after it.
    std::optional<std::chrono::microseconds> late;
    std::shared_ptr<const Bytes> keep;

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

// Rows live in blocks of kDropBlock (fewer for a small log): a small fixed
// header per row and the bytes of all its rows in one buffer, deflated once
// the block is full. A full log drops its oldest block whole.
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
    // A line that never falls silent still gets new rows: one row's bytes stop here.
    static constexpr std::size_t kMaxRunBytes = 65'536;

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

    explicit TrafficLog(std::size_t capacity = kDefaultCapacity);
    TrafficLog(const TrafficLog&) = delete;
    TrafficLog& operator=(const TrafficLog&) = delete;

    void frameSent(const SentFrame& frame) override;
    void bytesReceived(const ReceivedBytes& bytes) override;
    void exchangeJudged(const ExchangeVerdict& verdict) override;

    void setListener(Listener* listener) { m_listener = listener; }
    // Paused: frames are counted (unshown()), not kept.
    void setPaused(bool paused) { m_paused = paused; }
    [[nodiscard]] bool paused() const { return m_paused; }
    [[nodiscard]] std::uint64_t unshown() const { return m_unshown; }
    void clear();

    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] std::size_t capacity() const { return m_capacity; }
    [[nodiscard]] TrafficEntry at(std::size_t index) const;
    // A row without its bytes (nothing to unpack), and how many bytes it has.
    [[nodiscard]] TrafficEntry head(std::size_t index) const;
    [[nodiscard]] std::size_t byteCount(std::size_t index) const;
    [[nodiscard]] bool failure(std::size_t index) const;
    // Indexes of the failing rows, oldest first.
    [[nodiscard]] std::size_t failureCount() const { return m_failures.size(); }
    [[nodiscard]] std::size_t failureIndex(std::size_t i) const { return indexOf(m_failures[i]); }
    [[nodiscard]] TrafficEntry failureAt(std::size_t i) const { return at(failureIndex(i)); }
    // Rows dropped because the log was full (the oldest, a block at a time).
    [[nodiscard]] std::uint64_t dropped() const { return m_dropped; }
    // Heap the rows take (headers, bytes, the failures index, unpacked copies).
    [[nodiscard]] std::size_t bytesHeld() const;
    // The whole log as saved text.
    [[nodiscard]] std::string text(bool failuresOnly = false) const;

  private:
    static constexpr std::uint32_t kNoRoundTrip = UINT32_MAX;
    // 24 bytes a row; its bytes run from the previous row's end to its own.
    struct Row {
        std::int64_t timeUs = 0; // since the epoch
        std::uint32_t end = 0;
        std::uint32_t roundTripUs = kNoRoundTrip;
        std::uint32_t strayBytes = 0;
        std::uint8_t kind = 0;    // direction (bit 7) and command
        std::uint8_t verdict = 0; // 0 while not judged, else the verdict + 1
        std::uint8_t exceptionCode = 0;
    };
    static_assert(sizeof(Row) == 24, "beside their bytes, this is what 100,000 rows cost");
    struct Block {
        std::vector<Row> rows;
        Bytes bytes;  // while open, or when deflating did not pay
        Bytes packed; // deflated, once full
        // Of the bytes unpacked: where the last row's bytes end.
        [[nodiscard]] std::uint32_t size() const { return rows.empty() ? 0 : rows.back().end; }
    };
    // The unpacked bytes of the blocks read last (a view reads near one place).
    struct Unpacked {
        std::uint64_t block = UINT64_MAX;
        std::shared_ptr<const Bytes> bytes;
    };

    [[nodiscard]] std::size_t indexOf(std::uint64_t seq) const
    {
        return static_cast<std::size_t>(seq - m_firstSeq);
    }
    [[nodiscard]] const Row& row(std::size_t index) const;
    Row* find(std::optional<std::uint64_t> seq);
    [[nodiscard]] ByteView bytesOf(std::size_t index, std::shared_ptr<const Bytes>& keep) const;
    void append(const Row& head, ByteView bytes);
    void dropOldestBlock();
    static void difference(const std::vector<Row>& rows, Bytes& bytes, bool undo);
    void changed(std::uint64_t seq, bool wasFailure);

    std::size_t m_capacity;
    std::size_t m_blockRows; // rows per block
    std::deque<Block> m_blocks;
    std::size_t m_size = 0;
    std::uint64_t m_firstSeq = 0;         // of the oldest row kept
    std::uint64_t m_firstBlock = 0;       // number of the oldest block, never reused
    std::deque<std::uint64_t> m_failures; // seqs, ascending
    std::uint64_t m_dropped = 0;
    std::uint64_t m_unshown = 0;
    bool m_paused = false;
    Listener* m_listener = nullptr;
    Command m_command = Command::Other;          // of the last request
    std::optional<std::uint64_t> m_lastSent;     // its row
    std::optional<std::uint64_t> m_lastReceived; // the newest received run
    WallClock::time_point m_lastByte;            // of the newest received run
    mutable Unpacked m_unpacked[2];
    mutable std::size_t m_unpackNext = 0;
};

} // namespace kv
