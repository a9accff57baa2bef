#include "Master.h"

#include "Interrupt.h"

#include "modbus/Crc.h"
#include "serial/SerialPort.h"

#include <algorithm>
#include <thread>

namespace kvcli
{

using namespace std::chrono;

namespace
{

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

Master::~Master()
{
    saveLineState(false);
}

std::string Master::lineStatePath(const std::string& device)
{
    return kvlink::LineStateFile::pathFor(QString::fromStdString(device));
}

void Master::keepLineState(std::string path)
{
    m_stateFile.take(std::move(path), m_port.deviceName(), m_guard);
}

void Master::saveLineState(bool running)
{
    m_stateFile.store(m_guard, running);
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

void Master::failed(Clock::time_point sent, bool anyBytes)
{
    const auto now = Clock::now();
    m_guard.failed(now, duration_cast<microseconds>(now - sent), anyBytes);
    m_lineQuietSince = now;
    saveLineState(true);
}

std::optional<Exchange> Master::lineChecks(const kv::Bytes& frame, std::size_t expected)
{
    const std::uint64_t key = kv::LineGuard::requestKey(frame);
    const int address = frame.empty() ? 0 : frame[0];
    const std::uint8_t function = frame.size() > 1 ? frame[1] : 0;
    // A check that got bytes (most likely the late reply itself) is tried once
    // more after the guard; one that got nothing says the module is silent.
    for (int tries = 0, checks = 0;; ++checks) {
        const bool reading = (function == 0x03 || function == 0x04) && frame.size() >= 6;
        const auto check = m_guard.checkBefore(address, key, function, expected, reading ? frame[2] : 1,
                                               reading ? frame[3] : 1);
        if (!check)
            return std::nullopt;
        if (checks >= 4) {
            Exchange ex;
            ex.end = Exchange::End::BadReply;
            ex.error = "line check: the line did not settle";
            return ex;
        }
        const kv::Bytes probe = kv::withCrc(check->body);
        m_checking = true;
        Exchange ex = once(probe, probe, check->replyLength);
        m_checking = false;
        if (ex.ok()) {
            saveLineState(true);
            continue;
        }
        if (ex.end != Exchange::End::BadReply || tries++ >= 1) {
            if (ex.end == Exchange::End::Timeout || ex.end == Exchange::End::BadReply)
                ex.error = "line check: " + ex.error;
            return ex;
        }
    }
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

void Master::stray(const kv::RequestInfo& after, const QByteArray& bytes)
{
    const auto late = m_guard.strayArrived(
        Clock::now(), bytes.isEmpty() ? std::nullopt : std::optional<int>(std::uint8_t(bytes.at(0))));
    if (!m_observer)
        return;
    const kv::ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            static_cast<std::size_t>(bytes.size()));
    m_observer->bytesReceived({kv::WallClock::now(), view});
    auto v = kv::verdictNow(after, kv::Verdict::Stray, 0, std::nullopt, view.size());
    v.late = late;
    m_observer->exchangeJudged(v);
}

void Master::dropWaiting(const kv::RequestInfo& after)
{
    const QByteArray late = m_port.input();
    m_port.clearInBuffer();
    if (late.isEmpty())
        return;
    m_lineQuietSince = Clock::now();
    stray(after, late);
}

bool Master::keepGuard(int address, std::uint64_t key)
{
    for (;;) {
        dropWaiting(m_lastRequest);
        const auto at = m_guard.sendAt(address, key);
        if (at <= Clock::now())
            return true;
        const WaitEnd end = waitForInput(at, m_port);
        if (end == WaitEnd::Interrupt)
            return false;
        if (end == WaitEnd::PortLost)
            return true; // the caller finds the port gone
    }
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
    // A reply to a repeated attempt may have been the late one to an earlier
    // attempt: the guard keeps the line quiet for the answer still to come.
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
    const kv::RequestInfo request = kv::classifyRequest(frame);
    const std::uint64_t key = kv::LineGuard::requestKey(frame);
    if (!m_checking) {
        if (auto failedCheck = lineChecks(frame, expected))
            return *failedCheck;
    }
    if (interrupted() || !keepGuard(request.address, key))
        return stopped();
    if (!m_port.portOpen())
        return lost();

    keepFrameGap();
    dropWaiting(m_lastRequest); // whatever came unasked belongs to no request
    m_lastRequest = request;
    m_port.output(toQt(wire));
    const auto sent = Clock::now();
    if (m_observer)
        m_observer->frameSent({kv::WallClock::now(), request, wire});
    const bool wired = m_port.hasWire();
    kv::LineGuard::Request guarded;
    guarded.address = request.address;
    guarded.sentAt = sent;
    // A network path adds its measured time: at least its least time before a
    // reply can begin, and its usual time to the waits.
    guarded.requestWire = (wired ? wireTime(wire.size()) : 0us) + m_port.pathFloor();
    guarded.replyWire = wireTime(expected) + m_port.pathDelay();
    guarded.key = key;
    guarded.function = frame.size() > 1 ? frame[1] : 0;
    guarded.replyLength = expected;
    m_guard.requestSent(guarded);
    const auto deadline = sent + wireTime(wire.size() + expected) + m_port.pathDelay() + m_options.timeout;

    for (;;) {
        const QByteArray in = m_port.input();
        // The start of a reply that began before the request could be
        // answered is an earlier reply's tail, never this one's.
        if (!in.isEmpty() && ex.reply.empty()) {
            // At the latest; one character more for the clocks' jitter.
            const auto began = Clock::now() - (wired ? wireTime(std::size_t(in.size())) : 0us);
            if (!m_guard.canBeReply(began)) {
                m_lineQuietSince = Clock::now();
                stray(m_lastRequest, in);
                continue;
            }
        }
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
                m_guard.answered(m_lineQuietSince);
            } else if (ex.check.fault == kv::ReplyFault::Exception) {
                // An exception is a whole answer.
                ex.end = Exchange::End::BadReply;
                ex.error = kv::replyFaultText(frame, ex.reply, expected, ex.check);
                m_guard.answered(m_lineQuietSince);
            } else {
                // Another module's late reply, or this one's to an earlier
                // request; any broken reply may have more behind it.
                m_guard.lateReplyIn(m_lineQuietSince, ex.reply.front());
                ex.end = Exchange::End::BadReply;
                ex.error = kv::replyFaultText(frame, ex.reply, expected, ex.check);
                failed(sent, true);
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
            if (!ex.reply.empty())
                m_guard.lateReplyIn(m_lineQuietSince, ex.reply.front());
            failed(sent, !ex.reply.empty());
            judged(request, ex.reply.empty() ? kv::Verdict::NoReply : kv::Verdict::Incomplete);
            ex.error = ex.reply.empty()
                           ? "no reply within " + msText(Clock::now() - sent)
                           : "incomplete reply: " + std::to_string(ex.reply.size()) + " of " +
                                 std::to_string(needed) + " bytes within " + msText(Clock::now() - sent);
            return ex;
        }
        if (waitForInput(deadline, m_port) == WaitEnd::Interrupt) {
            judged(request, ex.reply.empty() ? kv::Verdict::NoReply : kv::Verdict::Incomplete);
            failed(sent, !ex.reply.empty());
            return stopped();
        }
    }
}

} // namespace kvcli
