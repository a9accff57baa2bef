#include "Interrupt.h"

#include "serial/SerialPort.h"

#include <QCoreApplication>
#include <QEventLoop>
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
    g_interrupted = sig;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_wakeFds[1], &byte, 1);
}
#else
extern "C" void onSignal(int sig)
{
    g_interrupted = sig;
    std::signal(sig, onSignal);
}
#endif

} // namespace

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
    g_wakeNotifier = new QSocketNotifier(g_wakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    struct sigaction sa {
    };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART; // every wait runs in an event loop that the pipe wakes
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
#else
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
WaitEnd wait(std::chrono::steady_clock::time_point until, kvlink::SerialPort* port, bool forInput)
{
    using namespace std::chrono;
    const auto ended = [&]() -> std::optional<WaitEnd> {
        if (interrupted())
            return WaitEnd::Interrupt;
        if (port && !port->portOpen())
            return WaitEnd::PortLost;
        if (port && forInput && port->bufferedCount() > 0)
            return WaitEnd::Input;
        if (steady_clock::now() >= until)
            return WaitEnd::Time;
        return std::nullopt;
    };
    for (;;) {
        if (const auto end = ended())
            return *end;
        const auto left = ceil<milliseconds>(until - steady_clock::now());
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (port)
            QObject::connect(port, &kvlink::SerialPort::portLost, &loop, &QEventLoop::quit);
        if (port && forInput)
            QObject::connect(port, &kvlink::SerialPort::readyRead, &loop, &QEventLoop::quit);
#ifdef Q_OS_UNIX
        const auto wake = QObject::connect(g_wakeNotifier, &QSocketNotifier::activated, &loop, [&loop] {
            char buf[16];
            while (::read(g_wakeFds[0], buf, sizeof buf) > 0) {
            }
            loop.quit();
        });
#else
        // No descriptor to wake on: look at the flag ten times a second.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
            if (interrupted())
                loop.quit();
        });
        poll.start(100);
#endif
        timer.start(std::max(left, 0ms));
        loop.exec();
#ifdef Q_OS_UNIX
        QObject::disconnect(wake);
#endif
    }
}

} // namespace

WaitEnd waitUntil(std::chrono::steady_clock::time_point until, kvlink::SerialPort& port)
{
    return wait(until, &port, false);
}

WaitEnd waitForInput(std::chrono::steady_clock::time_point until, kvlink::SerialPort& port)
{
    return wait(until, &port, true);
}

WaitEnd pauseUntil(std::chrono::steady_clock::time_point until)
{
    return wait(until, nullptr, false);
}

} // namespace kvcli
