#pragma once
// The one way the link layer waits on the UI thread: a local event loop
// (clicks, ticks and receive events run meanwhile; it never spins) until a
// time, or sooner when something it watches happens: bytes in, the port
// lost, a stop asked for.
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace kvlink
{

class SerialPort;

// Asks every wait that watches it to end: Ctrl+C for the command line.
class StopSource : public QObject
{
    Q_OBJECT
  public:
    using QObject::QObject;
    [[nodiscard]] virtual bool stopRequested() const { return m_stopped; }
    void requestStop();
    void clearStop() { m_stopped = false; }

  signals:
    void stopped();

  private:
    bool m_stopped = false;
};

class Wait
{
  public:
    using Clock = std::chrono::steady_clock;
    enum class End {
        Time,  // `until` came
        Woken, // something watched happened
        Stop,  // the stop source asked to end
        Quit,  // the application is quitting: nothing is worth waiting for
    };

    Wait();
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    // Bytes in on `port` end the sleep; with `done`, only once it says so.
    Wait& onInput(SerialPort& port, std::function<bool()> done = {});
    Wait& onLost(SerialPort& port);
    Wait& onStop(const StopSource* stop);
    // Clicks and keys wait meanwhile; painting and timers go on.
    Wait& withoutUserInput();
    // Any signal of `sender` ends the sleep.
    template <typename Sender, typename Signal> Wait& on(const Sender* sender, Signal signal)
    {
        QObject::connect(sender, signal, &m_loop, [this] { m_loop.exit(kWoken); });
        return *this;
    }

    // Sleeps until `until` or something watched happens. A time already
    // past returns at once, without running events.
    End until(Clock::time_point until);
    // Runs the events waiting now, once.
    static void runPending();

  private:
    // The loop's own exit codes; any other is the application's.
    static constexpr int kTime = 0x51570001;
    static constexpr int kWoken = 0x51570002;
    static constexpr int kStop = 0x51570003;
    QEventLoop m_loop;
    QTimer m_timer;
    const StopSource* m_stop = nullptr;
    QEventLoop::ProcessEventsFlags m_flags = QEventLoop::AllEvents;
};

} // namespace kvlink
