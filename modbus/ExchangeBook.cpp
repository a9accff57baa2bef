#include "modbus/ExchangeBook.h"

#include "modbus/WireTime.h"

namespace kv
{

using std::chrono::duration_cast;

LineGuard::Request ExchangeBook::guardRequest(ByteView frame, std::size_t wireBytes, std::size_t expected,
                                              Clock::time_point sentAt, const Line& line)
{
    LineGuard::Request r;
    r.address = frame.empty() ? 0 : frame[0];
    r.sentAt = sentAt;
    r.requestWire =
        (line.wired ? wireTime(static_cast<long long>(wireBytes), line.baud) : Duration(0)) + line.pathFloor;
    // Modules answer as soon as the request is in; the turnaround is not counted.
    r.replyWire = wireTime(static_cast<long long>(expected), line.baud) + line.pathDelay;
    r.key = LineGuard::requestKey(frame);
    r.function = frame.size() > 1 ? frame[1] : 0;
    r.replyLength = expected;
    return r;
}

void ExchangeBook::judged(Verdict verdict, std::uint8_t code, std::optional<Duration> rtt, std::size_t stray)
{
    if (m_observer)
        m_observer->exchangeJudged(verdictNow(m_info, verdict, code, rtt, stray));
}

void ExchangeBook::sent(ByteView wire, std::size_t expected, Clock::time_point at, const Line& line)
{
    ended(at);
    m_info = classifyRequest(wire);
    m_request.assign(wire.begin(), wire.end());
    // The search's 00 after the CRC is not part of the frame.
    if (m_info.command == Command::Search && m_request.size() == 9 && m_request.back() == 0)
        m_request.pop_back();
    m_expected = expected;
    m_reply.clear();
    m_check = {};
    m_extra = 0;
    m_open = true;
    m_sentAt = at;
    m_lastByte = at;
    m_guard.requestSent(guardRequest(m_request, wire.size(), expected, at, line));
    if (m_observer)
        m_observer->frameSent({WallClock::now(), m_info, wire});
}

void ExchangeBook::stray(ByteView bytes, Clock::time_point at)
{
    const auto late = m_guard.strayArrived(at, bytes.empty() ? std::nullopt : std::optional<int>(bytes[0]));
    if (!m_observer)
        return;
    auto v = verdictNow(m_info, Verdict::Stray, 0, std::nullopt, bytes.size());
    v.late = late;
    m_observer->exchangeJudged(v);
}

ExchangeBook::Taken ExchangeBook::arrived(ByteView bytes, Clock::time_point at, bool mayBeReply)
{
    if (m_observer)
        m_observer->bytesReceived({WallClock::now(), bytes});
    // Nothing asked for them (after a judged reply, before any request), or
    // they began before the request could be answered: an earlier reply's tail.
    if (!m_open || m_expected == 0 || (m_reply.empty() && !mayBeReply)) {
        stray(bytes, at);
        return Taken::Stray;
    }
    m_reply.insert(m_reply.end(), bytes.begin(), bytes.end());
    m_lastByte = at;
    const std::size_t needed = replyLengthSoFar(m_request, m_reply, m_expected);
    if (m_reply.size() < needed)
        return Taken::Part;
    m_extra = m_reply.size() - needed;
    m_reply.resize(needed);
    m_check = checkReply(m_request, m_reply, m_expected);
    m_open = false;
    // An exception is the module's whole answer; any other broken reply may have more behind it.
    if (m_check.ok() || m_check.fault == ReplyFault::Exception) {
        m_guard.answered(at);
    } else {
        // Another module's late reply, or this one's to an earlier request.
        m_guard.lateReplyIn(at, m_reply.front());
        m_guard.failed(at, duration_cast<Duration>(at - m_sentAt), true);
    }
    judged(verdictOf(m_check), m_check.exceptionCode, duration_cast<Duration>(at - m_sentAt));
    if (m_extra > 0)
        judged(Verdict::Stray, 0, std::nullopt, m_extra);
    return Taken::Whole;
}

void ExchangeBook::ended(Clock::time_point at)
{
    if (!m_open)
        return;
    m_open = false;
    // What came was cut short: a late reply, seen last when its last byte came.
    if (!m_reply.empty())
        m_guard.lateReplyIn(m_lastByte, m_reply.front());
    m_guard.failed(at, duration_cast<Duration>(at - m_sentAt), !m_reply.empty());
    judged(m_reply.empty() ? Verdict::NoReply : Verdict::Incomplete, 0, std::nullopt);
}

} // namespace kv
