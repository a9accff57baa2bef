#pragma once
// Keeps a late reply out of the next exchange. A reading reply names no
// channel, so nothing in it says it is late: a reply that comes after its
// wait and falls into the next exchange would be taken for that one's. The
// window and the command-line tool follow this one rule:
//
// - After an exchange that got a broken reply, or none from a module that
//   has been seen late, the next request to that module (to any module,
//   when bytes came or the module is known late) waits until the line has
//   been quiet for the reply's own time plus the wait it was given, and
//   until the module's lateness (the longest seen from it, and at least
//   kAssumedLateness) plus the reply's time has passed since the failed
//   request. Bytes that come meanwhile are dropped as late and restart the
//   quiet. A module that kept silent and was never seen late is not waited
//   for: there is nothing late to let pass.
// - The same request again (a retry, the next reading of a cycle) need not
//   wait after a clean silence. Once such a repeat is answered, the answer
//   to it may still be coming: the line must then stay quiet for as long as
//   the first asking is ago before another request.
// - Bytes that began before a request could have been answered (its last
//   byte on the line plus the module's turnaround) are never its reply.
//
// Waiting cannot know how late a module may be, so the waits only spare
// exchanges; what keeps a late reply from being taken is what a module may
// still owe. A module answers in order, once per request: a sound reply is
// the answer to the oldest owed request of its shape (function and reply
// length), and everything owed before that one has been answered or will
// never come. A request goes to a module only when nothing it owes could fit
// its reply, unless what it owes is this very request again (its late answer
// answers the same question). Otherwise a line check goes first: a reading of
// the request's place (channel 1 position 1 for other commands) with a
// register count no owed reply fits; its sound answer means everything owed
// before it has come. A module may owe anything when nothing is known of the
// line's past (a process after one that stopped without saying what it left).
//
// Pure: times are handed in, so both programs and the tests drive it.
#include "modbus/Bytes.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kv
{

class LineGuard
{
  public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::microseconds;

    // A pseudo-terminal may split a write: never trust less quiet than this.
    static constexpr Duration kMinQuiet{20'000};
    // A wait longer than this counts as this long (an exchange left open
    // for minutes is not waited for again).
    static constexpr Duration kMaxQuiet{5'000'000};
    // What a module that has failed is given before another request goes to
    // it, until it has been seen later than that.
    static constexpr Duration kAssumedLateness{1'000'000};
    // The longest lateness learned from a module.
    static constexpr Duration kMaxLateness{5'000'000};
    // The most owed requests kept per module (repeats of one question first give way).
    static constexpr std::size_t kMaxOwed = 64;
    // The wildcard address reaches any module: guarded as every module.
    static constexpr int kAnyAddress = 250;

    struct Request {
        int address = 0;
        Clock::time_point sentAt;
        Duration requestWire{0}; // the request's own time on the line (0 on a line without one)
        Duration turnaround{0};  // the least time a module takes before it answers
        Duration replyWire{0};   // the reply's time on the line at the line's rate
        std::uint64_t key = 0;   // the request's bytes, as requestKey() gives them (0: unknown)
        std::uint8_t function = 0;
        std::size_t replyLength = 0; // the reply's length when sound (0: any)
    };
    // A request the module may still answer.
    struct Owed {
        std::uint64_t key = 0;
        std::uint8_t function = 0;
        std::size_t replyLength = 0; // 0: any
        bool unknown = false;        // anything at all
    };
    // The line check to exchange before a request: its body (no CRC) and reply length.
    struct LineCheck {
        int address = 0;
        Bytes body;
        std::size_t replyLength = 0;
    };
    // Tells requests apart: the same bytes, the same key.
    [[nodiscard]] static std::uint64_t requestKey(ByteView frame);

    // A request went out. Whatever the guard asked for was kept (or the
    // request went to a module it did not hold back).
    void requestSent(const Request& request);
    // The earliest moment a reply to the last request can begin.
    [[nodiscard]] Clock::time_point replyEarliest() const;
    // Whether bytes that began at `firstByte` can be the reply to the last request.
    [[nodiscard]] bool canBeReply(Clock::time_point firstByte) const { return firstByte >= replyEarliest(); }

    // The last request got a sound reply (its last byte at `at`).
    void answered(Clock::time_point at);
    // It got none, or a broken one, after waiting `wait` from its sending.
    // `anyBytes`: something came (a broken or cut reply), so the module is
    // talking and every request waits, whichever module it is for.
    void failed(Clock::time_point at, Duration wait, bool anyBytes);
    // After a sound reply that may have been the late answer to an earlier
    // attempt of the same request: the line must be quiet for `quiet` before
    // the next request, so the answer to the last attempt is not taken for it.
    void holdQuiet(Clock::time_point at, Duration quiet);

    // Bytes that no exchange takes (they came between exchanges, or began
    // too early to be the reply) arrived at `at`. `address`, their first
    // byte, when known. A new run after a failed request is taken for that
    // request's late answer (a module answers in order): the module is then
    // known to be late by as much, which is returned.
    std::optional<Duration> strayArrived(Clock::time_point at, std::optional<int> address = std::nullopt);

    // When a request to `address` (with `key`) may go out: at once when it is
    // not later than now. Bytes that come before then are dropped and told
    // to strayArrived(), which may move it.
    [[nodiscard]] Clock::time_point sendAt(int address, std::uint64_t key = 0) const;
    // Whether a request to `address` is held back at all now.
    [[nodiscard]] bool holds(int address, Clock::time_point now, std::uint64_t key = 0) const
    {
        return sendAt(address, key) > now;
    }

    // The line check that must be answered soundly before a request to
    // `address` with `key`, `function` and `replyLength` may go, if any.
    // The check reads `channel` from `start` (the request's own, for a reading).
    [[nodiscard]] std::optional<LineCheck> checkBefore(int address, std::uint64_t key, std::uint8_t function,
                                                       std::size_t replyLength, std::uint8_t channel = 1,
                                                       std::uint8_t start = 1) const;
    // Bytes that came in an exchange and were no sound reply to it, beginning
    // with `address` at `at`: when that module has requests that got
    // nothing, it is late by as much (learned as strayArrived() does).
    void lateReplyIn(Clock::time_point at, int address);
    // Whether the last failure of `address` still guarded brought bytes.
    [[nodiscard]] bool failedWithBytes(int address) const
    {
        const auto it = m_failures.find(address);
        return it != m_failures.end() && it->second.anyBytes;
    }
    // What `address` may still owe, oldest first.
    [[nodiscard]] std::vector<Owed> owed(int address) const;
    // Every module may owe anything: nothing is known of the line's past.
    void assumeUnknownPast();

    // The guard's knowledge of a line as text, for the next process on the
    // same line: what each module owes, the lateness learned, the failures
    // whose guard may still hold (times on the steady clock, which the
    // processes of one machine share). `running`: written while this process
    // uses the line, so a run that ends without writing it again leaves
    // its past unknown to the next.
    [[nodiscard]] std::string saveState(bool running) const;
    // Takes over what saveState() wrote; text it cannot read leaves the past
    // unknown. Times later than `now` (another boot's) count as `now`.
    void loadState(std::string_view text, Clock::time_point now);

    // The longest a module was seen answering after its request (zero: never late).
    [[nodiscard]] Duration lateness(int address) const;
    // A new line (the port opened again): nothing is pending, lateness kept.
    void reset();

  private:
    struct Failure {
        Request request;
        Clock::time_point failedAt;
        Duration wait{0};
        bool anyBytes = false;
    };
    [[nodiscard]] Clock::time_point guardEnd(const Failure& f) const;
    std::optional<Duration> learnLate(int who, Clock::time_point at);
    [[nodiscard]] bool unknownPast(int address) const { return m_allUnknown && !m_known.count(address); }

    Request m_last;
    bool m_haveLast = false;
    // Failures whose guard may still hold, by module address.
    std::map<int, Failure> m_failures;
    std::optional<Clock::time_point> m_lastStray;
    // The last request repeated one whose guard had not ended: when that went out.
    std::optional<Clock::time_point> m_repeatOf;
    // After a sound reply to a repeated request.
    std::optional<Clock::time_point> m_quietUntilFrom;
    Duration m_holdQuiet{0};
    std::map<int, Duration> m_lateness;
    // When the requests that got nothing went out, by module, oldest first
    // (until kMaxLateness has passed): a module answers in order, so a late
    // reply is measured against the oldest one.
    std::map<int, std::deque<Clock::time_point>> m_outstanding;
    int m_lastFailedAddress = -1;
    std::map<int, std::vector<Owed>> m_owed;
    // Every module not in m_known may owe anything.
    bool m_allUnknown = false;
    std::set<int> m_known;
};

} // namespace kv
