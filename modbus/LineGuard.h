#pragma once
// Keeps a late reply out of the next exchange. A reading reply names no
// channel, so nothing in it says it is late: a reply that comes after its
// wait and falls into the next exchange would be taken for that one's. The
// window and the command-line tool follow this one rule:
//
// - After an exchange that got no reply or a broken one, the next request to
//   that module waits until the line has been quiet for the reply's own time
//   plus the wait it was given, and until the module's lateness (the longest
//   seen from it, and at least kAssumedLateness) plus the reply's time has
//   passed since the failed request. Bytes that come meanwhile are dropped
//   as late and restart the quiet.
// - A request to another module need not wait after a clean silence (no byte
//   came) from a module never seen late: its reply carries its own address.
//   Nor need the same request again (a retry, the next reading of a cycle):
//   a late answer to it answers the same question. Once such a repeat is
//   answered, the answer to it may still be coming: the line must then stay
//   quiet for as long as the first asking is ago before another request.
// - Bytes that began before a request could have been answered (its last
//   byte on the line plus the module's turnaround) are never its reply.
//
// Pure: times are handed in, so both programs and the tests drive it.
#include "modbus/Bytes.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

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
    // The wildcard address reaches any module: guarded as every module.
    static constexpr int kAnyAddress = 250;

    struct Request {
        int address = 0;
        Clock::time_point sentAt;
        Duration requestWire{0}; // the request's own time on the line (0 on a line without one)
        Duration turnaround{0};  // the least time a module takes before it answers
        Duration replyWire{0};   // the reply's time on the line at the line's rate
        std::uint64_t key = 0;   // the request's bytes, as requestKey() gives them (0: unknown)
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
    // Whether a request with `key` to the failed module may go out before its guard ends.
    [[nodiscard]] bool repeatMayGo(const Failure& f, std::uint64_t key) const;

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
};

} // namespace kv
