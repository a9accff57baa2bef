#include "Interrupt.h"

#include "serial/SerialPort.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <csignal>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kvcli {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

#ifdef Q_OS_UNIX
// The handler wakes a waiting event loop through this pipe.
int g_wakeFds[2] = {-1, -1};
QSocketNotifier* g_wakeNotifier = nullptr; // owned by the application object

extern "C" void onSignal(int)
{
    g_interrupted = 1;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_wakeFds[1], &byte, 1);
}
#else
extern "C" void onSignal(int sig)
{
    g_interrupted = 1;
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
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART; // a read of the port in progress goes on; the run stops after it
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

WaitEnd waitUntil(std::chrono::steady_clock::time_point until, kvlink::SerialPort& port)
{
    using namespace std::chrono;
    if (interrupted())
        return WaitEnd::Interrupt;
    if (!port.portOpen())
        return WaitEnd::PortLost;
    const auto left = ceil<milliseconds>(until - steady_clock::now());
    if (left > 0ms) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&port, &kvlink::SerialPort::portLost, &loop, &QEventLoop::quit);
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
        timer.start(left);
        loop.exec();
#ifdef Q_OS_UNIX
        QObject::disconnect(wake);
#endif
    }
    if (interrupted())
        return WaitEnd::Interrupt;
    if (!port.portOpen())
        return WaitEnd::PortLost;
    return steady_clock::now() >= until ? WaitEnd::Time : waitUntil(until, port);
}

} // namespace kvcli
