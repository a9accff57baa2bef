#pragma once
// A careful Modbus RTU master over the link layer's serial port: a reply is
// complete when its expected length (or an exception's 5 bytes) has come,
// every reply's CRC, address and function are checked, a reply may take the
// configured time beyond its own transmission time, and a failed exchange
// may be repeated. Blocking: it waits on the port in the one wait of the
// link layer (serial/Wait.h), never spins, and every wait ends at once when
// the stop it is given asks (the command line's SIGINT/SIGTERM).
//
// A reply that comes after its timeout must never be taken for the answer to
// the next request: every request keeps the line guard the window keeps too
// (modbus/LineGuard.h). What arrives while it holds, what waits before a
// request, and bytes that began before a request could have been answered
// are dropped and reported to the observer as stray (late, when they follow
// a request that got nothing). What it is told of each exchange is kept in
// the exchange book the window's tap keeps too (modbus/ExchangeBook.h).
//
// kv7200 uses it over its own port; the window over its link (the
// commissioning page, the health check and the link's own line checks).
#include "modbus/Bytes.h"
#include "modbus/ExchangeBook.h"
#include "modbus/LineGuard.h"
#include "modbus/LineObserver.h"
#include "modbus/ReplyCheck.h"
#include "serial/LineStateFile.h"

#include <QByteArray>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kvlink
{

class Link;
class SerialPort;
class StopSource;

struct MasterOptions {
    std::chrono::milliseconds timeout{1000};
    int retries = 0;
};

struct Exchange {
    enum class End { Reply, Timeout, BadReply, PortLost, Interrupted };
    End end = End::Timeout;
    kv::Bytes reply; // the checked reply (End::Reply), or what came last
    kv::ReplyCheck check;
    std::size_t extra = 0; // bytes that came right behind a whole reply
    int attempts = 0;
    bool held = false; // Interrupted: the window's line guard kept the request back, nothing was sent
    std::string error; // one line saying what went wrong; empty on success

    [[nodiscard]] bool ok() const { return end == End::Reply; }
};

class Master
{
  public:
    Master(SerialPort& port, MasterOptions options);
    // Over the window's link: the link keeps the line guard (its line checks
    // and waits before a request), and the exchange goes into its tap's book,
    // so the monitor sees it as any other.
    Master(Link& link, MasterOptions options);
    ~Master();
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    // Sends body + CRC (and one byte 00 after it when `trailingZero`, as the
    // search is sent) and waits for a reply of `expected` bytes.
    [[nodiscard]] Exchange transact(const kv::Bytes& body, std::size_t expected, bool trailingZero = false);
    // The same, once, when the caller has kept the line guard already (the window's line check).
    [[nodiscard]] Exchange transactGuarded(const kv::Bytes& body, std::size_t expected);

    void setTimeout(std::chrono::milliseconds timeout) { m_options.timeout = timeout; }
    void setRetries(int retries) { m_options.retries = retries; }
    // Told of every frame sent, every run of bytes received and every verdict.
    void setObserver(kv::LineObserver* observer) { m_book->setObserver(observer); }
    // Every wait ends at once when `stop` asks, and the exchange ends Interrupted.
    void setStop(const StopSource* stop) { m_stop = stop; }
    // Called with the frame right before it is written and once it has
    // been: the window's echo, lamp and texts.
    void setSendHooks(std::function<void(const kv::Bytes& frame)> before, std::function<void()> after)
    {
        m_beforeSend = std::move(before);
        m_afterSend = std::move(after);
    }
    [[nodiscard]] const MasterOptions& options() const { return m_options; }
    [[nodiscard]] SerialPort& port() { return m_port; }
    // Keeps the line guard's knowledge in `path` for the next process on the
    // same line: taken over now, written while this one runs (marked as
    // running) and at its end.
    void keepLineState(std::string path);
    // Where the guard's knowledge of `device` is kept: beside the port's lock
    // files, named after the device. Empty when no such directory can be written.
    [[nodiscard]] static std::string lineStatePath(const std::string& device);
    [[nodiscard]] const kv::LineGuard& guard() const { return m_book->guard(); }
    // "port lost: <why>" once the port has gone away.
    [[nodiscard]] std::string lostText() const;

  private:
    using Clock = std::chrono::steady_clock;

    // One attempt: send and collect the reply.
    Exchange once(const kv::Bytes& frame, const kv::Bytes& wire, std::size_t expected);
    // The line checks the guard asks for before `frame`; a failed one, when
    // the request must not go.
    std::optional<Exchange> lineChecks(const kv::Bytes& frame, std::size_t expected);
    void saveLineState(bool running);
    [[nodiscard]] kv::LineGuard& guard() { return m_book->guard(); }
    // Drops what waits on the port; the observer hears of it as stray bytes.
    void dropWaiting();
    // Bytes no exchange takes: the guard and the observer hear of them.
    void stray(const QByteArray& bytes);
    // The exchange got nothing usable by `at`.
    void ended(Clock::time_point at);
    [[nodiscard]] kv::ExchangeBook::Line line() const;
    // 3.5 character times of silence before a request.
    void keepFrameGap();
    // Waits while the line guard holds a request to `address`, dropping what
    // comes. False on an interrupt.
    bool keepGuard(int address, std::uint64_t key);
    [[nodiscard]] std::chrono::microseconds wireTime(std::size_t bytes) const;
    [[nodiscard]] std::chrono::microseconds frameGap() const;

    enum class WaitEnd { Time, Stop, PortLost, Input };
    // Until `until`, the first bytes in, the port's loss or a stop.
    WaitEnd waitForInput(Clock::time_point until);
    [[nodiscard]] bool stopped() const;

    SerialPort& m_port;
    const StopSource* m_stop = nullptr;
    MasterOptions m_options;
    Clock::time_point m_lineQuietSince{};
    Link* m_link = nullptr;
    kv::ExchangeBook m_ownBook;
    kv::ExchangeBook* m_book = &m_ownBook; // the guard, the verdicts, the observer
    std::function<void(const kv::Bytes&)> m_beforeSend;
    std::function<void()> m_afterSend;
    std::string m_lostReason;
    LineStateFile m_stateFile;
    bool m_checking = false;
    bool m_guardKept = false;
};

} // namespace kvlink
