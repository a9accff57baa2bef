#include "serial/Wait.h"

#include "serial/SerialPort.h"

#include <QCoreApplication>

#include <algorithm>

namespace kvlink
{

void StopSource::requestStop()
{
    m_stopped = true;
    emit stopped();
}

Wait::Wait()
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_loop, [this] { m_loop.exit(kTime); });
}

Wait& Wait::onInput(SerialPort& port, std::function<bool()> done)
{
    QObject::connect(&port, &SerialPort::readyRead, &m_loop, [this, done = std::move(done)] {
        if (!done || done())
            m_loop.exit(kWoken);
    });
    return *this;
}

Wait& Wait::onLost(SerialPort& port)
{
    return on(&port, &SerialPort::portLost);
}

Wait& Wait::onStop(const StopSource* stop)
{
    m_stop = stop;
    if (stop)
        QObject::connect(stop, &StopSource::stopped, &m_loop, [this] { m_loop.exit(kStop); });
    return *this;
}

Wait& Wait::withoutUserInput()
{
    m_flags = QEventLoop::ExcludeUserInputEvents;
    return *this;
}

Wait::End Wait::until(Clock::time_point until)
{
    if (m_stop && m_stop->stopRequested())
        return End::Stop;
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero())
        return End::Time;
    // Timers may fire a little early: the caller looks at the clock again.
    m_timer.start(std::max(std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(left)));
    const int code = m_loop.exec(m_flags);
    m_timer.stop();
    switch (code) {
    case kTime:
        return End::Time;
    case kWoken:
        return End::Woken;
    case kStop:
        return End::Stop;
    default:
        return End::Quit;
    }
}

void Wait::runPending()
{
    QCoreApplication::processEvents();
}

} // namespace kvlink
