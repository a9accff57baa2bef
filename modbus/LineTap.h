#pragma once
// The window's tap on the line: every frame the port writes and every run of
// bytes it receives go to the line observers, and each exchange is judged
// with checkReply for them alone (the window's own handling is untouched).
// An exchange ends when its reply is complete, when the window's wait for it
// ends, when the next frame is sent, or at the latest after a fallback time.
//
// The tap also keeps the line guard: it knows which exchange failed and
// which bytes came late, so it tells the guard; the link asks the guard
// before every request. What the guard knows is kept for the next program
// on the same device (serial/LineStateFile.h), as kv7200 keeps it.
#include "modbus/Bytes.h"
#include "modbus/LineGuard.h"
#include "modbus/LineObserver.h"
#include "serial/LineStateFile.h"

#include <QObject>
#include <QTimer>
#include <chrono>

namespace kvlink
{

class SerialPort;
struct LinkState;

class LineTap : public QObject
{
    Q_OBJECT
  public:
    // Unjudged exchanges of commands that wait on their own end after this.
    static constexpr std::chrono::milliseconds kFallback{3000};

    LineTap(SerialPort& port, const LinkState& state, QObject* parent = nullptr);
    ~LineTap() override;
    LineTap(const LineTap&) = delete;
    LineTap& operator=(const LineTap&) = delete;

    void add(kv::LineObserver* observer) { m_observers.add(observer); }
    void remove(kv::LineObserver* observer) { m_observers.remove(observer); }

    // The window's wait for the reply is over: an exchange still open gets
    // "无应答" (nothing came) or "不完整".
    void waitEnded();
    // A new request is about to go out: an exchange still open has failed.
    void closeExchange() { judgeOpen(); }

    [[nodiscard]] kv::LineGuard& guard() { return m_guard; }
    [[nodiscard]] const kv::LineGuard& guard() const { return m_guard; }
    // Whether the bytes waiting at the port began late enough to be the
    // reply to the last request (true when nothing waits).
    [[nodiscard]] bool waitingMayBeReply() const;

  private:
    void onSent(const QByteArray& wire);
    void onArrived(const QByteArray& bytes);
    void judgeOpen();
    void judged(kv::Verdict verdict, std::uint8_t code, std::optional<std::chrono::microseconds> rtt,
                std::size_t stray = 0);

    SerialPort& m_port;
    const LinkState& m_state;
    kv::LineObservers m_observers;
    kv::LineGuard m_guard;
    LineStateFile m_stateFile;
    QTimer m_fallback;

    bool m_open = false;
    kv::Bytes m_request; // the frame with its CRC, without the search's trailing 00
    kv::RequestInfo m_info;
    std::size_t m_expected = 0;
    kv::Bytes m_reply;
    std::chrono::steady_clock::time_point m_sentAt;
};

// Tells the tap, when it goes out of scope, that a wait has ended.
class WaitEndNotice
{
  public:
    explicit WaitEndNotice(LineTap* tap) : m_tap(tap) {}
    ~WaitEndNotice()
    {
        if (m_tap)
            m_tap->waitEnded();
    }
    WaitEndNotice(const WaitEndNotice&) = delete;
    WaitEndNotice& operator=(const WaitEndNotice&) = delete;

  private:
    LineTap* m_tap;
};

} // namespace kvlink
