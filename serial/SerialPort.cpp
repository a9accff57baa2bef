#include "serial/SerialPort.h"

#include "common/NetTarget.h"
#include "serial/NetTransport.h"
#include "serial/TextScan.h"

#include <QMetaObject>

#include <algorithm>
#include <optional>

namespace kvlink
{

namespace
{

// "9600,N,8,1": the tool only ever speaks 8N1, so only the rate varies.
// Blanks around each part are allowed. By hand: the command-line tool
// parses this at every start.
std::optional<int> baudFromSettings(const QString& settings)
{
    TextScan scan(settings);
    // One part of the text, blanks around it allowed.
    const auto part = [&](QStringView word) {
        scan.skipBlanks();
        const bool taken = scan.take(word);
        scan.skipBlanks();
        return taken;
    };
    scan.skipBlanks();
    const std::optional<int> baud = scan.number(9);
    if (!baud || !part(u",") || !part(u"n") || !part(u",") || !part(u"8") || !part(u",") || !part(u"1") ||
        !scan.atEnd() || *baud <= 0)
        return std::nullopt;
    return baud;
}

} // namespace

SerialPort::SerialPort(PortResolver resolver, QObject* parent)
    : QObject(parent), m_resolver(std::move(resolver))
{
    connect(&m_serial, &Transport::bytesArrived, this, &SerialPort::onReadyRead);
    connect(&m_serial, &Transport::lost, this, &SerialPort::onLost);
}

SerialPort::~SerialPort()
{
    // The members below the transports are gone by the time their
    // destructors run; no signal of them may reach us then.
    disconnect(&m_serial, nullptr, this, nullptr);
    if (m_net)
        disconnect(m_net.get(), nullptr, this, nullptr);
    m_link->close();
}

bool SerialPort::setCommPort(int n)
{
    if (n < 1 || portOpen() || m_resolver.device(n).isEmpty())
        return false;
    m_commPort = n;
    return true;
}

bool SerialPort::setResolver(PortResolver resolver)
{
    if (portOpen())
        return false;
    m_resolver = std::move(resolver);
    return true;
}

QString SerialPort::deviceName() const
{
    return m_resolver.device(m_commPort);
}

bool SerialPort::setSettings(const QString& settings)
{
    const auto baud = baudFromSettings(settings);
    if (!baud)
        return false;
    if (portOpen() && *baud != m_baud && !m_link->setBaudRate(*baud))
        return false;
    m_baud = *baud;
    m_settings = settings.trimmed();
    return true;
}

bool SerialPort::portOpen() const
{
    return m_link->isOpen();
}

Transport* SerialPort::transportFor(const QString& device)
{
    if (!kv::looksLikeNetTarget(device.toStdString())) {
        m_serial.setDevice(device);
        return &m_serial;
    }
    std::string why;
    const auto target = kv::parseNetTarget(device.toStdString(), &why);
    if (!target) {
        m_error = QStringLiteral("%1: %2").arg(device, QString::fromStdString(why));
        return nullptr;
    }
    if (m_net) {
        // Its own signal may be on the stack.
        disconnect(m_net.get(), nullptr, this, nullptr);
        m_net.release()->deleteLater();
    }
    m_net = std::make_unique<NetTransport>(*target);
    connect(m_net.get(), &Transport::bytesArrived, this, &SerialPort::onReadyRead);
    connect(m_net.get(), &Transport::lost, this, &SerialPort::onLost);
    return m_net.get();
}

bool SerialPort::open()
{
    if (portOpen())
        return true;
    const QString device = deviceName();
    if (device.isEmpty()) {
        m_error = tr("COM%1 names no device").arg(m_commPort);
        return false;
    }
    Transport* link = transportFor(device);
    if (!link)
        return false;
    m_link = link;
    if (!m_link->open(m_baud)) {
        m_error = m_link->errorString();
        return false;
    }
    m_opened = true;
    m_error.clear();
    resetReceiveState();
    applyWakeCount();
    emit opened();
    return true;
}

bool SerialPort::hasWire() const
{
    return m_wireOverride.value_or(!m_opened || m_link->hasWireTime());
}

std::chrono::microseconds SerialPort::wireTime(long long bytes) const
{
    if (!hasWire() || bytes <= 0)
        return std::chrono::microseconds(0);
    const long long rate = m_baud > 0 ? m_baud : 9600;
    return std::chrono::microseconds((bytes * 10 * 1'000'000 + rate - 1) / rate);
}

std::chrono::microseconds SerialPort::pathDelay() const
{
    return m_link->pathDelay();
}

std::chrono::microseconds SerialPort::pathFloor() const
{
    return m_link->pathFloor();
}

bool SerialPort::isNetwork() const
{
    return kv::looksLikeNetTarget(deviceName().toStdString());
}

QString SerialPort::description() const
{
    return portOpen() ? m_link->description() : deviceName();
}

qint64 SerialPort::bufferedCount() const
{
    return portOpen() ? m_link->bytesAvailable() : 0;
}

QByteArray SerialPort::peek(qint64 n) const
{
    return portOpen() ? m_link->peek(n) : QByteArray();
}

void SerialPort::noteWaiting()
{
    const qint64 waiting = portOpen() ? m_link->bytesAvailable() : 0;
    if (waiting <= 0) {
        m_waitingSince.reset();
        return;
    }
    if (!m_waitingSince)
        // At the latest, less one character for the clocks' jitter.
        m_waitingSince = std::chrono::steady_clock::now() - wireTime(waiting);
}

void SerialPort::resetReceiveState()
{
    m_reported = 0;
    m_waitingSince.reset();
}

void SerialPort::close()
{
    if (!portOpen())
        return;
    emit closing();
    m_link->close();
    resetReceiveState();
}

void SerialPort::onLost(const QString& reason)
{
    // The transport has closed itself already.
    m_link->close();
    resetReceiveState();
    emit portLost(reason);
}

QByteArray SerialPort::input()
{
    if (!portOpen())
        return {};
    pull();
    noteArrivals();
    const qint64 waiting = m_link->bytesAvailable();
    const qint64 n = m_inputLen > 0 ? std::min<qint64>(m_inputLen, waiting) : waiting;
    QByteArray bytes = m_link->read(n);
    m_consumed += bytes.size();
    m_reported = std::max<qint64>(m_reported - bytes.size(), 0);
    noteWaiting();
    applyWakeCount();
    return bytes;
}

int SerialPort::inBufferCount() const
{
    if (!portOpen())
        return 0;
    const qint64 held = m_link->holding() ? m_link->heldBelow() : 0;
    return static_cast<int>(std::min<qint64>(m_link->bytesAvailable() + held, 32767));
}

void SerialPort::clearInBuffer()
{
    if (!portOpen())
        return;
    // Bytes the driver holds back are taken in first, so the line monitor
    // still sees them.
    pull();
    noteArrivals();
    m_consumed += m_link->bytesAvailable();
    m_link->clearInput();
    m_reported = 0;
    m_waitingSince.reset();
    applyWakeCount();
}

void SerialPort::clearOutBuffer()
{
    if (portOpen())
        m_link->clearOutput();
}

void SerialPort::output(const QByteArray& bytes)
{
    if (!portOpen() || bytes.isEmpty())
        return;
    m_link->write(bytes);
    emit sentBytes(bytes);
    if (portOpen())
        m_link->flush();
}

void SerialPort::setRThreshold(int n)
{
    m_rThreshold = std::max(n, 0);
    // Bytes already waiting raise the event as well, but only once events
    // are handled again: the handlers rely on no event between their steps.
    if (m_rThreshold > 0 && inBufferCount() >= m_rThreshold) {
        pull();
        postThresholdCheck();
    }
}

void SerialPort::postThresholdCheck()
{
    if (m_rThreshold <= 0 || m_checkPosted)
        return;
    m_checkPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_checkPosted = false;
            raiseReceiveEvents();
        },
        Qt::QueuedConnection);
}

void SerialPort::onReadyRead()
{
    noteWaiting();
    if (!m_holdArrivals)
        noteArrivals();
    applyWakeCount();
    // Inside pull() the caller is in the middle of its steps.
    if (m_pulling) {
        postThresholdCheck();
        emit readyRead();
        return;
    }
    raiseReceiveEvents();
    emit readyRead();
}

void SerialPort::holdArrivals(bool hold)
{
    m_holdArrivals = hold;
    if (!hold && portOpen())
        noteArrivals();
}

void SerialPort::setWakeCount(int n)
{
    m_wakeCount = std::max(n, 1);
    applyWakeCount();
}

void SerialPort::applyWakeCount()
{
    if (!portOpen())
        return;
    m_link->wakeWhenLacking(m_wakeCount - m_link->bytesAvailable());
}

void SerialPort::pull(Pull event)
{
    if (!portOpen() || !m_link->holding() || m_inPull || m_link->heldBelow() <= 0)
        return;
    m_inPull = true;
    m_pulling = event == Pull::PostEvent;
    m_link->takeHeld();
    m_pulling = false;
    m_inPull = false;
    applyWakeCount();
}

void SerialPort::noteArrivals()
{
    const qint64 waiting = m_link->bytesAvailable();
    if (waiting <= m_reported)
        return;
    const QByteArray fresh = m_link->peek(waiting).mid(m_reported);
    m_reported = waiting;
    emit arrivedBytes(fresh);
}

void SerialPort::raiseReceiveEvents()
{
    if (m_inEvent) {
        // A handler pumped events; its caller looks again when it returns.
        m_eventAgain = true;
        return;
    }
    m_inEvent = true;
    bool again = false;
    do {
        m_eventAgain = false;
        if (!portOpen() || m_rThreshold <= 0 || m_link->bytesAvailable() < m_rThreshold)
            break;
        const qint64 before = m_link->bytesAvailable();
        m_consumed = 0;
        emit onComm(kCommEvReceive);
        // QSerialPort does not repeat readyRead while we are inside its
        // emission, so bytes that a pumping handler let in are found by count.
        const bool arrived = portOpen() && m_link->bytesAvailable() + m_consumed > before;
        again = m_eventAgain || arrived;
    } while (again);
    m_inEvent = false;
}

void SerialPort::resetReceiveSide()
{
    setInputLen(0);
    clearInBuffer();
    clearOutBuffer();
    setSThreshold(0);
    setRThreshold(1);
}

} // namespace kvlink
