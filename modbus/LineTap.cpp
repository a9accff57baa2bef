#include "modbus/LineTap.h"

#include "modbus/Link.h"
#include "modbus/ReplyCheck.h"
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
    m_fallback.setSingleShot(true);
    connect(&m_fallback, &QTimer::timeout, this, &LineTap::judgeOpen);
    connect(&port, &SerialPort::sentBytes, this, &LineTap::onSent);
    connect(&port, &SerialPort::arrivedBytes, this, &LineTap::onArrived);
    connect(&port, &SerialPort::portLost, this, [this] {
        judgeOpen();
        m_stateFile.release(m_guard);
    });
    // What the program before left on the line (a reply still owed) is taken over,
    // and the file marked in use; it is written again only when the port closes, as a
    // write (synced to disk) in an exchange would hold up the UI thread, and with it
    // the time bytes are seen. A window that dies leaves the next program a line check.
    connect(&port, &SerialPort::opened, this, [this] {
        const QString device = m_port.deviceName();
        m_stateFile.take(LineStateFile::pathFor(device), device, m_guard);
    });
    connect(&port, &SerialPort::closing, this, [this] {
        judgeOpen();
        m_stateFile.release(m_guard);
    });
}

LineTap::~LineTap()
{
    m_stateFile.release(m_guard);
}

void LineTap::judged(kv::Verdict verdict, std::uint8_t code, std::optional<std::chrono::microseconds> rtt,
                     std::size_t stray)
{
    m_observers.exchangeJudged(kv::verdictNow(m_info, verdict, code, rtt, stray));
}

void LineTap::judgeOpen()
{
    if (!m_open)
        return;
    m_open = false;
    m_fallback.stop();
    const auto now = std::chrono::steady_clock::now();
    if (!m_reply.empty())
        m_guard.lateReplyIn(now, m_reply.front());
    m_guard.failed(now, std::chrono::duration_cast<std::chrono::microseconds>(now - m_sentAt),
                   !m_reply.empty());
    judged(m_reply.empty() ? kv::Verdict::NoReply : kv::Verdict::Incomplete, 0, std::nullopt);
}

bool LineTap::waitingMayBeReply() const
{
    const auto since = m_port.waitingSince();
    return !since || m_guard.canBeReply(*since);
}

void LineTap::waitEnded()
{
    judgeOpen();
}

void LineTap::onSent(const QByteArray& wire)
{
    judgeOpen();
    const kv::ByteView bytes = viewOf(wire);
    m_info = kv::classifyRequest(bytes);
    m_request.assign(bytes.begin(), bytes.end());
    // The search's 00 after the CRC is not part of the frame.
    if (m_info.command == kv::Command::Search && m_request.size() == 9 && m_request.back() == 0)
        m_request.pop_back();
    m_expected = m_state.ReplyLength > 0 ? static_cast<std::size_t>(m_state.ReplyLength) : 0;
    m_reply.clear();
    m_open = true;
    m_sentAt = std::chrono::steady_clock::now();
    kv::LineGuard::Request r;
    r.address = m_info.address;
    r.sentAt = m_sentAt;
    // Over a network the request's way there takes at least the path's least time.
    r.requestWire = m_port.wireTime(bytes.size()) + m_port.pathFloor();
    // Modules answer as soon as the request is in; the turnaround is not
    // counted. A network path's time is waited for with the reply's own.
    r.replyWire = m_port.wireTime(static_cast<long long>(m_expected)) + m_port.pathDelay();
    r.key = kv::LineGuard::requestKey(m_request);
    r.function = m_request.size() > 1 ? m_request[1] : 0;
    r.replyLength = m_expected;
    m_guard.requestSent(r);
    m_observers.frameSent({kv::WallClock::now(), m_info, bytes});
    m_fallback.start(kFallback);
}

void LineTap::onArrived(const QByteArray& bytes)
{
    const kv::ByteView view = viewOf(bytes);
    m_observers.bytesReceived({kv::WallClock::now(), view});
    const auto now = std::chrono::steady_clock::now();
    const auto stray = [&] {
        const auto late =
            m_guard.strayArrived(now, view.empty() ? std::nullopt : std::optional<int>(view[0]));
        auto v = kv::verdictNow(m_info, kv::Verdict::Stray, 0, std::nullopt, view.size());
        v.late = late;
        m_observers.exchangeJudged(v);
    };
    if (!m_open || m_expected == 0) {
        // Nothing asked for them: after a judged reply, or before any request.
        stray();
        return;
    }
    // The start of a reply that began before the request could be answered
    // is the tail of an earlier one; the link drops it.
    if (m_reply.empty() && !waitingMayBeReply()) {
        stray();
        return;
    }
    m_reply.insert(m_reply.end(), view.begin(), view.end());
    const std::size_t needed = kv::replyLengthSoFar(m_request, m_reply, m_expected);
    if (m_reply.size() < needed)
        return;
    const auto rtt = std::chrono::duration_cast<std::chrono::microseconds>(now - m_sentAt);
    const std::size_t extra = m_reply.size() - needed;
    m_reply.resize(needed);
    const kv::ReplyCheck check = kv::checkReply(m_request, m_reply, m_expected);
    m_open = false;
    m_fallback.stop();
    // An exception is the module's whole answer; any other broken reply may have more behind it.
    if (check.ok() || check.fault == kv::ReplyFault::Exception) {
        m_guard.answered(now);
    } else {
        // Another module's late reply, or this one's to an earlier request.
        m_guard.lateReplyIn(now, m_reply.front());
        m_guard.failed(now, std::chrono::duration_cast<std::chrono::microseconds>(now - m_sentAt), true);
    }
    judged(kv::verdictOf(check), check.exceptionCode, rtt);
    if (extra > 0)
        judged(kv::Verdict::Stray, 0, std::nullopt, extra);
}

} // namespace kvlink
