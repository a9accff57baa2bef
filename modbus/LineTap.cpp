#include "modbus/LineTap.h"

#include "modbus/Link.h"
#include "serial/SerialPort.h"

namespace kvlink
{

namespace
{

kv::ByteView viewOf(const QByteArray& a)
{
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), static_cast<std::size_t>(a.size())};
}

} // namespace

LineTap::LineTap(SerialPort& port, const LinkState& state, QObject* parent)
    : QObject(parent), m_port(port), m_state(state)
{
    m_book.setObserver(&m_observers);
    m_fallback.setSingleShot(true);
    connect(&m_fallback, &QTimer::timeout, this, &LineTap::judgeOpen);
    connect(&port, &SerialPort::sentBytes, this, &LineTap::onSent);
    connect(&port, &SerialPort::arrivedBytes, this, &LineTap::onArrived);
    connect(&port, &SerialPort::portLost, this, [this] {
        judgeOpen();
        m_stateFile.release(m_book.guard());
    });
    // What the program before left on the line (a reply still owed) is taken over,
    // and the file marked in use; it is written again only when the port closes, as a
    // write (synced to disk) in an exchange would hold up the UI thread, and with it
    // the time bytes are seen. A window that dies leaves the next program a line check.
    connect(&port, &SerialPort::opened, this, [this] {
        const QString device = m_port.deviceName();
        m_stateFile.take(LineStateFile::pathFor(device), device, m_book.guard());
    });
    connect(&port, &SerialPort::closing, this, [this] {
        judgeOpen();
        m_stateFile.release(m_book.guard());
    });
}

LineTap::~LineTap()
{
    m_stateFile.release(m_book.guard());
}

void LineTap::judgeOpen()
{
    m_fallback.stop();
    m_book.ended(std::chrono::steady_clock::now());
}

bool LineTap::waitingMayBeReply() const
{
    const auto since = m_port.waitingSince();
    return !since || guard().canBeReply(*since);
}

void LineTap::waitEnded()
{
    judgeOpen();
}

void LineTap::onSent(const QByteArray& wire)
{
    if (m_driven)
        return;
    m_fallback.stop();
    const std::size_t expected = m_state.ReplyLength > 0 ? static_cast<std::size_t>(m_state.ReplyLength) : 0;
    m_book.sent(viewOf(wire), expected, std::chrono::steady_clock::now(),
                {m_port.baudRate(), m_port.hasWire(), m_port.pathFloor(), m_port.pathDelay()});
    m_fallback.start(kFallback);
}

void LineTap::onArrived(const QByteArray& bytes)
{
    if (m_driven)
        return;
    const bool mayBeReply = waitingMayBeReply();
    if (m_book.arrived(viewOf(bytes), std::chrono::steady_clock::now(), mayBeReply) ==
        kv::ExchangeBook::Taken::Whole)
        m_fallback.stop();
}

} // namespace kvlink
