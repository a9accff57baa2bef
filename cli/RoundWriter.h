#pragma once
// Stdout of a `kv7200 read` run, written by a thread of its own, so that a
// reader that stalls (a full pipe, a paused terminal) never holds up the
// polling. Each round's text goes out whole, in one write where the system
// takes it whole; while more than the limit waits, the oldest whole rounds not
// yet begun are dropped and counted, so a reader never gets a cut line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace kvcli
{

class RoundWriter
{
  public:
    // At most `limitRounds` rounds (and `limitBytes`) wait: a reader stalled that long has stalled.
    explicit RoundWriter(std::FILE* out, std::size_t limitRounds = 16,
                         std::size_t limitBytes = std::size_t(64) << 20);
    ~RoundWriter();
    RoundWriter(const RoundWriter&) = delete;
    RoundWriter& operator=(const RoundWriter&) = delete;

    // Queues one round's text; true when older rounds had to be dropped for it.
    bool put(std::string text);
    // Waits until everything queued is written. `giveUp` is asked every few
    // milliseconds; when it says so, what is left stays unwritten (false).
    bool drain(const std::function<bool()>& giveUp);
    [[nodiscard]] std::uint64_t droppedRounds() const;
    // Rounds still queued when drain() gave up.
    [[nodiscard]] std::uint64_t unwrittenRounds() const;
    // Why the last write failed (a full disk, a closed pipe), 0 when it worked. A round
    // that cannot be written is lost whole (a regular file is cut back to where it began)
    // and the next one is tried again.
    [[nodiscard]] int writeError() const;
    // Why the latest failed write failed, however long ago; 0 when none did.
    [[nodiscard]] int lastFailure() const;
    // Rounds whose write failed.
    [[nodiscard]] std::uint64_t lostRounds() const;

    struct State;

  private:
    // Shared with the thread, which may still sit in a write to a stalled reader when
    // the writer is gone: it is left to the end of the process then.
    std::shared_ptr<State> m_state;
};

} // namespace kvcli
