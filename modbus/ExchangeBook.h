#pragma once
// The bookkeeping of the exchanges on one line, the same for the window's
// tap and the link layer's master: what the line guard is told of a request
// and of what comes back, how a reply is judged, and what the observers hear.
// One exchange is open at a time; a new request closes the one before.
#include "modbus/Bytes.h"
#include "modbus/LineGuard.h"
#include "modbus/LineObserver.h"
#include "modbus/ReplyCheck.h"

#include <chrono>
#include <cstddef>
#include <optional>

namespace kv
{

class ExchangeBook
{
  public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::microseconds;

    // The line the requests go over, for the guard's times.
    struct Line {
        int baud = 9600;
        bool wired = true;     // bytes take time on it (a pseudo-terminal's do not)
        Duration pathFloor{0}; // a network path's least time before a reply can begin
        Duration pathDelay{0}; // and its usual time, for the waits
    };
    // What the guard is told of a request: its own time on the line only
    // where bytes take time (a reply is "too early" only when it surely is),
    // the reply's time at the line's rate always (the far end of a
    // pseudo-terminal may pace it: the guard rather waits too long than
    // misfiles a late reply), and a network path's time on top of both.
    [[nodiscard]] static LineGuard::Request guardRequest(ByteView frame, std::size_t wireBytes,
                                                         std::size_t expected, Clock::time_point sentAt,
                                                         const Line& line);

    void setObserver(LineObserver* observer) { m_observer = observer; }
    [[nodiscard]] LineGuard& guard() { return m_guard; }
    [[nodiscard]] const LineGuard& guard() const { return m_guard; }

    // A request went out at `at`: `wire` as written (the search's 00 after
    // the CRC included), a reply of `expected` bytes (0: any length, judged
    // by nobody). An exchange still open has failed.
    void sent(ByteView wire, std::size_t expected, Clock::time_point at, const Line& line);

    enum class Taken { Stray, Part, Whole };
    // Bytes arrived at `at`. `mayBeReply`: they began late enough to be the
    // open exchange's reply, when they are its first. Stray bytes (no
    // exchange open, or too early) go to the guard; a reply made whole is judged.
    Taken arrived(ByteView bytes, Clock::time_point at, bool mayBeReply);
    // The wait for the open exchange's reply is over (or the port gone): it
    // gets "无应答" or "不完整", and the guard hears it failed.
    void ended(Clock::time_point at);

    [[nodiscard]] bool open() const { return m_open; }
    [[nodiscard]] const RequestInfo& request() const { return m_info; }
    // The open or last exchange's request (with its CRC, without the search's 00).
    [[nodiscard]] const Bytes& frame() const { return m_request; }
    // What came of the last exchange: the reply as judged (cut to its
    // length) and its check, once Whole.
    [[nodiscard]] const Bytes& reply() const { return m_reply; }
    [[nodiscard]] const ReplyCheck& check() const { return m_check; }
    // The bytes after the reply that made it whole.
    [[nodiscard]] std::size_t extra() const { return m_extra; }
    // When its last byte came.
    [[nodiscard]] Clock::time_point lastByte() const { return m_lastByte; }

  private:
    void judged(Verdict verdict, std::uint8_t code, std::optional<Duration> rtt, std::size_t stray = 0);
    void stray(ByteView bytes, Clock::time_point at);

    LineGuard m_guard;
    LineObserver* m_observer = nullptr;
    bool m_open = false;
    Bytes m_request;
    RequestInfo m_info;
    std::size_t m_expected = 0;
    Bytes m_reply;
    ReplyCheck m_check;
    std::size_t m_extra = 0;
    Clock::time_point m_sentAt{};
    Clock::time_point m_lastByte{};
};

} // namespace kv
