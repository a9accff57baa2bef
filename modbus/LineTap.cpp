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

LineTap::LineTap(SerialPort& port, const LinkState& state, QObject* parent) : QObject(parent), m_state(state)
{
    m_fallback.setSingleShot(true);
    connect(&m_fallback, &QTimer::timeout, this, &LineTap::judgeOpen);
    connect(&port, &SerialPort::sentBytes, this, &LineTap::onSent);
    connect(&port, &SerialPort::arrivedBytes, this, &LineTap::onArrived);
    connect(&port, &SerialPort::portLost, this, &LineTap::judgeOpen);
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
    judged(m_reply.empty() ? kv::Verdict::NoReply : kv::Verdict::Incomplete, 0, std::nullopt);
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
    m_observers.frameSent({kv::WallClock::now(), m_info, bytes});
    m_fallback.start(kFallback);
}

void LineTap::onArrived(const QByteArray& bytes)
{
    const kv::ByteView view = viewOf(bytes);
    m_observers.bytesReceived({kv::WallClock::now(), view});
    if (!m_open || m_expected == 0) {
        // Nothing asked for them: after a judged reply, or before any request.
        judged(kv::Verdict::Stray, 0, std::nullopt, view.size());
        return;
    }
    m_reply.insert(m_reply.end(), view.begin(), view.end());
    const std::size_t needed = kv::replyLengthSoFar(m_request, m_reply, m_expected);
    if (m_reply.size() < needed)
        return;
    const auto rtt =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_sentAt);
    const std::size_t extra = m_reply.size() - needed;
    m_reply.resize(needed);
    const kv::ReplyCheck check = kv::checkReply(m_request, m_reply, m_expected);
    m_open = false;
    m_fallback.stop();
    judged(kv::verdictOf(check), check.exceptionCode, rtt);
    if (extra > 0)
        judged(kv::Verdict::Stray, 0, std::nullopt, extra);
}

} // namespace kvlink
