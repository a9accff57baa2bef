#pragma once
// A careful Modbus RTU master over the link layer's serial port: a reply is
// complete when its expected length (or an exception's 5 bytes) has come,
// every reply's CRC, address and function are checked, a reply may take the
// configured time beyond its own transmission time, and a failed exchange
// may be repeated. Blocking: it waits on the port, never spins, and every
// wait ends at once on SIGINT/SIGTERM.
//
// A reply that comes after its timeout must never be taken for the answer to
// the next request: every request keeps the line guard the window keeps too
// (modbus/LineGuard.h). What arrives while it holds, what waits before a
// request, and bytes that began before a request could have been answered
// are dropped and reported to the observer as stray (late, when they follow
// a request that got nothing).
#include "modbus/Bytes.h"
#include "modbus/LineGuard.h"
#include "modbus/LineObserver.h"
#include "modbus/ReplyCheck.h"
#include "serial/LineStateFile.h"

#include <QByteArray>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace kvlink
{
class SerialPort;
}

namespace kvcli
{

struct MasterOptions {
    std::chrono::milliseconds timeout{1000};
    int retries = 0;
};

struct Exchange {
    enum class End { Reply, Timeout, BadReply, PortLost, Interrupted };
    End end = End::Timeout;
    kv::Bytes reply; // the checked reply (End::Reply), or what came last
    kv::ReplyCheck check;
    int attempts = 0;
    std::string error; // one line saying what went wrong; empty on success

    [[nodiscard]] bool ok() const { return end == End::Reply; }
};

class Master
{
  public:
    Master(kvlink::SerialPort& port, MasterOptions options);
    ~Master();
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    // Sends body + CRC (and one byte 00 after it when `trailingZero`, as the
    // search is sent) and waits for a reply of `expected` bytes.
    [[nodiscard]] Exchange transact(const kv::Bytes& body, std::size_t expected, bool trailingZero = false);

    void setTimeout(std::chrono::milliseconds timeout) { m_options.timeout = timeout; }
    void setRetries(int retries) { m_options.retries = retries; }
    // Told of every frame sent, every run of bytes received and every verdict.
    void setObserver(kv::LineObserver* observer) { m_observer = observer; }
    [[nodiscard]] const MasterOptions& options() const { return m_options; }
    [[nodiscard]] kvlink::SerialPort& port() { return m_port; }
    // Keeps the line guard's knowledge in `path` for the next process on the
    // same line: taken over now, written while this one runs (marked as
    // running) and at its end.
    void keepLineState(std::string path);
    // Where the guard's knowledge of `device` is kept: beside the port's lock
    // files, named after the device. Empty when no such directory can be written.
    [[nodiscard]] static std::string lineStatePath(const std::string& device);
    [[nodiscard]] const kv::LineGuard& guard() const { return m_guard; }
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
    // Drops what waits on the port; the observer hears of it as stray bytes.
    void dropWaiting(const kv::RequestInfo& after);
    // Bytes no exchange takes: the guard and the observer hear of them.
    void stray(const kv::RequestInfo& after, const QByteArray& bytes);
    void judged(const kv::RequestInfo& request, kv::Verdict verdict, std::uint8_t exceptionCode = 0,
                std::optional<std::chrono::microseconds> roundTrip = std::nullopt, std::size_t stray = 0);
    // The exchange got nothing usable.
    void failed(Clock::time_point sent, bool anyBytes);
    // 3.5 character times of silence before a request.
    void keepFrameGap();
    // Waits while the line guard holds a request to `address`, dropping what
    // comes. False on an interrupt.
    bool keepGuard(int address, std::uint64_t key);
    [[nodiscard]] std::chrono::microseconds wireTime(std::size_t bytes) const;
    [[nodiscard]] std::chrono::microseconds frameGap() const;

    kvlink::SerialPort& m_port;
    MasterOptions m_options;
    Clock::time_point m_lineQuietSince{};
    kv::LineGuard m_guard;
    std::string m_lostReason;
    kv::LineObserver* m_observer = nullptr;
    kv::RequestInfo m_lastRequest;
    kvlink::LineStateFile m_stateFile;
    bool m_checking = false;
};

} // namespace kvcli
