#include "Master.h"

#include "Interrupt.h"

#include "modbus/Crc.h"
#include "serial/SerialPort.h"

#include <algorithm>
#include <thread>

namespace kvcli {

using namespace std::chrono;

namespace {

QByteArray toQt(const kv::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

std::string msText(steady_clock::duration d)
{
    return std::to_string(duration_cast<milliseconds>(d).count()) + " ms";
}

} // namespace

Master::Master(kvlink::SerialPort& port, MasterOptions options) : m_port(port), m_options(options)
{
    QObject::connect(&m_port, &kvlink::SerialPort::portLost, &m_port,
                     [this](const QString& reason) { m_lostReason = reason.toStdString(); });
}

microseconds Master::wireTime(std::size_t bytes) const
{
    const int baud = std::max(m_port.baudRate(), 1);
    return microseconds(static_cast<long long>(bytes) * 10'000'000LL / baud);
}

microseconds Master::frameGap() const
{
    // 3.5 characters of 11 bits; a fixed 1.75 ms above 19200 baud, as Modbus has it.
    const int baud = std::max(m_port.baudRate(), 1);
    if (baud > 19200)
        return 1750us;
    return microseconds(38'500'000LL / baud);
}

void Master::failed(std::size_t expected)
{
    // The time the reply needs on the wire plus the timeout, at most 5 s: a
    // reply later than that is taken for a dead module, not waited for.
    m_settleFor = std::min<Clock::duration>(wireTime(expected) + m_options.timeout, 5s);
    m_lineQuietSince = Clock::now();
}

void Master::keepFrameGap()
{
    const auto due = m_lineQuietSince + frameGap();
    const auto now = Clock::now();
    if (now < due)
        std::this_thread::sleep_for(due - now);
}

void Master::judged(const kv::RequestInfo& request, kv::Verdict verdict, std::uint8_t exceptionCode,
                    std::optional<microseconds> roundTrip, std::size_t stray)
{
    if (m_observer)
        m_observer->exchangeJudged(kv::verdictNow(request, verdict, exceptionCode, roundTrip, stray));
}

void Master::dropWaiting(const kv::RequestInfo& after)
{
    if (!m_observer) {
        m_port.clearInBuffer();
        return;
    }
    const QByteArray late = m_port.input();
    m_port.clearInBuffer();
    if (late.isEmpty())
        return;
    const kv::ByteView bytes(reinterpret_cast<const std::uint8_t*>(late.constData()),
                             static_cast<std::size_t>(late.size()));
    m_observer->bytesReceived({kv::WallClock::now(), bytes});
    judged(after, kv::Verdict::Stray, 0, std::nullopt, bytes.size());
}

bool Master::settle()
{
    if (!m_settleFor)
        return true;
    // A pseudo-terminal may split a write, so never trust less than 20 ms of quiet.
    const Clock::duration quiet = std::max<Clock::duration>(*m_settleFor, 20ms);
    // A line that never falls quiet must not hold the run for ever.
    const auto cap = Clock::now() + 3 * quiet;
    for (;;) {
        dropWaiting(m_lastRequest);
        const auto until = std::min(m_lineQuietSince + quiet, cap);
        const WaitEnd end = waitForInput(until, m_port);
        if (end == WaitEnd::Interrupt)
            return false;
        if (end != WaitEnd::Input)
            break;
        m_lineQuietSince = Clock::now();
    }
    dropWaiting(m_lastRequest);
    m_settleFor.reset();
    return true;
}

std::string Master::lostText() const
{
    return "port lost" + (m_lostReason.empty() ? std::string() : ": " + m_lostReason);
}

Exchange Master::transact(const kv::Bytes& body, std::size_t expected, bool trailingZero)
{
    const kv::Bytes frame = kv::withCrc(body);
    kv::Bytes wire = frame;
    if (trailingZero)
        wire.push_back(0x00);

    Exchange ex;
    const auto start = Clock::now();
    for (int attempt = 0; attempt <= m_options.retries; ++attempt) {
        const int attempts = ex.attempts + 1;
        ex = once(frame, wire, expected);
        ex.attempts = attempts;
        // An exception is the module's answer and a lost port stays lost: neither is repeated.
        if (ex.ok() || ex.end == Exchange::End::PortLost || ex.end == Exchange::End::Interrupted ||
            ex.check.fault == kv::ReplyFault::Exception)
            break;
    }
    if (!ex.ok() && ex.end != Exchange::End::Interrupted && ex.attempts > 1)
        ex.error += " (" + std::to_string(ex.attempts) + " attempts)";
    if (ex.ok() && ex.attempts > 1) {
        // The reply may have been the late one to an earlier attempt, with the
        // answer to the last still to come: give it as long as this one took.
        m_settleFor = std::min<Clock::duration>(Clock::now() - start, 5s);
        m_lineQuietSince = Clock::now();
    }
    return ex;
}

Exchange Master::once(const kv::Bytes& frame, const kv::Bytes& wire, std::size_t expected)
{
    Exchange ex;
    const auto lost = [&] {
        ex.end = Exchange::End::PortLost;
        ex.error = lostText();
        return ex;
    };
    const auto stopped = [&] {
        ex.end = Exchange::End::Interrupted;
        ex.error = "interrupted";
        return ex;
    };
    if (!m_port.portOpen())
        return lost();
    if (interrupted() || !settle())
        return stopped();
    if (!m_port.portOpen())
        return lost();

    keepFrameGap();
    dropWaiting(m_lastRequest); // whatever came unasked belongs to no request
    const kv::RequestInfo request = kv::classifyRequest(frame);
    m_lastRequest = request;
    m_port.output(toQt(wire));
    const auto sent = Clock::now();
    if (m_observer)
        m_observer->frameSent({kv::WallClock::now(), request, wire});
    const auto deadline = sent + wireTime(wire.size() + expected) + m_options.timeout;

    for (;;) {
        const QByteArray in = m_port.input();
        if (!in.isEmpty()) {
            ex.reply.insert(ex.reply.end(), in.begin(), in.end());
            m_lineQuietSince = Clock::now();
            if (m_observer)
                m_observer->bytesReceived(
                    {kv::WallClock::now(), kv::ByteView(reinterpret_cast<const std::uint8_t*>(in.constData()),
                                                        static_cast<std::size_t>(in.size()))});
        }
        const std::size_t needed = kv::replyLengthSoFar(frame, ex.reply, expected);
        if (ex.reply.size() >= needed) {
            const std::size_t extra = ex.reply.size() - needed;
            ex.reply.resize(needed);
            ex.check = kv::checkReply(frame, ex.reply, expected);
            judged(request, kv::verdictOf(ex.check), ex.check.exceptionCode,
                   duration_cast<microseconds>(m_lineQuietSince - sent));
            if (extra > 0)
                judged(request, kv::Verdict::Stray, 0, std::nullopt, extra);
            if (ex.check.ok()) {
                ex.end = Exchange::End::Reply;
            } else {
                ex.end = Exchange::End::BadReply;
                ex.error = kv::replyFaultText(frame, ex.reply, expected, ex.check);
                // An exception is a whole answer; any other broken reply may have more behind it.
                if (ex.check.fault != kv::ReplyFault::Exception)
                    failed(expected);
            }
            return ex;
        }
        if (!m_port.portOpen()) {
            judged(request, ex.reply.empty() ? kv::Verdict::NoReply : kv::Verdict::Incomplete);
            return lost();
        }
        const auto left = ceil<milliseconds>(deadline - Clock::now());
        if (left <= 0ms) {
            ex.end = Exchange::End::Timeout;
            failed(expected);
            judged(request, ex.reply.empty() ? kv::Verdict::NoReply : kv::Verdict::Incomplete);
            ex.error = ex.reply.empty()
                           ? "no reply within " + msText(Clock::now() - sent)
                           : "incomplete reply: " + std::to_string(ex.reply.size()) + " of " +
                                 std::to_string(needed) + " bytes within " + msText(Clock::now() - sent);
            return ex;
        }
        if (waitForInput(deadline, m_port) == WaitEnd::Interrupt) {
            judged(request, ex.reply.empty() ? kv::Verdict::NoReply : kv::Verdict::Incomplete);
            failed(expected);
            return stopped();
        }
    }
}

} // namespace kvcli
