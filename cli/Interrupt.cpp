#include "Interrupt.h"

#include "serial/SerialPort.h"
#include "serial/Wait.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <optional>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kvcli
{

namespace
{

volatile std::sig_atomic_t g_interrupted = 0; // the signal's number once one came

#ifdef Q_OS_UNIX
// The handler wakes a waiting event loop through this pipe.
int g_wakeFds[2] = {-1, -1};
QSocketNotifier* g_wakeNotifier = nullptr; // owned by the application object

extern "C" void onSignal(int sig)
{
    // Set before the pipe is written, so a loop woken by the byte finds the flag already there.
    g_interrupted = sig;
    const char byte = 1;
    // The write end does not block: with a full pipe the write fails, and the bytes already in it
    // wake the loop just as well.
    [[maybe_unused]] const auto n = ::write(g_wakeFds[1], &byte, 1);
}
#else
extern "C" void onSignal(int sig)
{
    g_interrupted = sig;
    // A C runtime may restore the default action on delivery; without this a second signal could
    // kill the program.
    std::signal(sig, onSignal);
}
#endif

// The signal's flag, for every wait that watches it.
class Interruption : public kvlink::StopSource
{
  public:
    using StopSource::StopSource;
    [[nodiscard]] bool stopRequested() const override { return g_interrupted != 0; }
};

Interruption* g_stop = nullptr; // owned by the application object

} // namespace

const kvlink::StopSource* interruptStop()
{
    return g_stop;
}

void installInterruptHandlers()
{
#ifdef Q_OS_UNIX
    if (g_wakeFds[0] >= 0)
        return;
    if (::pipe(g_wakeFds) != 0)
        return;
    for (int fd : g_wakeFds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    g_stop = new Interruption(QCoreApplication::instance());
    g_wakeNotifier = new QSocketNotifier(g_wakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(g_wakeNotifier, &QSocketNotifier::activated, g_stop, [] {
        char buf[16];
        while (::read(g_wakeFds[0], buf, sizeof buf) > 0) {
        }
        g_stop->requestStop();
    });
    struct sigaction sa {
    };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART; // every wait runs in an event loop that the pipe wakes
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
#else
    if (g_stop)
        return;
    g_stop = new Interruption(QCoreApplication::instance());
    // No descriptor to wake on: look at the flag ten times a second.
    auto* poll = new QTimer(g_stop);
    QObject::connect(poll, &QTimer::timeout, g_stop, [] {
        if (interrupted())
            g_stop->requestStop();
    });
    poll->start(100);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
#endif
}

bool interrupted()
{
    return g_interrupted != 0;
}

int interruptExitStatus()
{
    return 128 + (g_interrupted != 0 ? int(g_interrupted) : SIGINT);
}

namespace
{

// `port` null: a pause with no port to watch.
WaitEnd wait(std::chrono::steady_clock::time_point until, kvlink::SerialPort* port)
{
    using namespace std::chrono;
    const auto ended = [&]() -> std::optional<WaitEnd> {
        if (interrupted())
            return WaitEnd::Interrupt;
        if (port && !port->portOpen())
            return WaitEnd::PortLost;
        if (steady_clock::now() >= until)
            return WaitEnd::Time;
        return std::nullopt;
    };
    kvlink::Wait sleep;
    sleep.onStop(interruptStop());
    if (port)
        sleep.onLost(*port);
    for (;;) {
        if (const auto end = ended())
            return *end;
        (void)sleep.until(until);
    }
}

} // namespace

WaitEnd waitUntil(std::chrono::steady_clock::time_point until, kvlink::SerialPort& port)
{
    return wait(until, &port);
}

WaitEnd pauseUntil(std::chrono::steady_clock::time_point until)
{
    return wait(until, nullptr);
}

} // namespace kvcli
