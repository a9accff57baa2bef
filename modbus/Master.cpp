#include "modbus/Master.h"

#include "modbus/Crc.h"
#include "modbus/Link.h"
#include "modbus/WireTime.h"
#include "serial/SerialPort.h"
#include "serial/Wait.h"

#include <algorithm>
#include <thread>

namespace kvlink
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

Master::Master(SerialPort& port, MasterOptions options) : m_port(port), m_options(options)
{
    QObject::connect(&m_port, &SerialPort::portLost, &m_port,
                     [this](const QString& reason) { m_lostReason = reason.toStdString(); });
}

Master::Master(Link& link, MasterOptions options) : Master(link.port(), options)
{
    m_link = &link;
    m_book = &link.tap().book();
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
    m_stateFile.take(std::move(path), m_port.deviceName(), guard());
}

void Master::saveLineState(bool running)
{
    m_stateFile.store(guard(), running);
}

microseconds Master::wireTime(std::size_t bytes) const
{
    return kv::wireTime(static_cast<long long>(bytes), m_port.baudRate());
}

microseconds Master::frameGap() const
{
    // 3.5 characters of 11 bits; a fixed 1.75 ms above 19200 baud, as Modbus has it.
    const int baud = std::max(m_port.baudRate(), 1);
    if (baud > 19200)
        return 1750us;
    return microseconds(38'500'000LL / baud);
}

void Master::ended(Clock::time_point at)
{
    m_book->ended(at);
    m_lineQuietSince = at;
    saveLineState(true);
}

kv::ExchangeBook::Line Master::line() const
{
    return {m_port.baudRate(), m_port.hasWire(), m_port.pathFloor(), m_port.pathDelay()};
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
        const auto check = guard().checkBefore(address, key, function, expected, reading ? frame[2] : 1,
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

void Master::stray(const QByteArray& bytes)
{
    (void)m_book->arrived(
        kv::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())),
        Clock::now(), false);
}

void Master::dropWaiting()
{
    const QByteArray late = m_port.input();
    m_port.clearInBuffer();
    if (late.isEmpty())
        return;
    m_lineQuietSince = Clock::now();
    stray(late);
}

bool Master::keepGuard(int address, std::uint64_t key)
{
    for (;;) {
        dropWaiting();
        const auto at = guard().sendAt(address, key);
        if (at <= Clock::now())
            return true;
        const WaitEnd end = waitForInput(at);
        if (end == WaitEnd::Stop)
            return false;
        if (end == WaitEnd::PortLost)
            return true; // the caller finds the port gone
    }
}

bool Master::stopped() const
{
    return m_stop && m_stop->stopRequested();
}

Master::WaitEnd Master::waitForInput(Clock::time_point until)
{
    Wait wait;
    wait.onStop(m_stop).onLost(m_port).onInput(m_port);
    for (;;) {
        if (stopped())
            return WaitEnd::Stop;
        if (!m_port.portOpen())
            return WaitEnd::PortLost;
        if (m_port.bufferedCount() > 0)
            return WaitEnd::Input;
        if (Clock::now() >= until)
            return WaitEnd::Time;
        // The application is leaving: nothing is worth waiting for.
        if (wait.until(until) == Wait::End::Quit)
            return WaitEnd::Stop;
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

Exchange Master::transactGuarded(const kv::Bytes& body, std::size_t expected)
{
    const kv::Bytes frame = kv::withCrc(body);
    m_guardKept = true;
    Exchange ex = once(frame, frame, expected);
    m_guardKept = false;
    ex.attempts = 1;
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
    const auto interrupted = [&] {
        ex.end = Exchange::End::Interrupted;
        ex.error = "interrupted";
        return ex;
    };
    if (!m_port.portOpen())
        return lost();
    const kv::RequestInfo request = kv::classifyRequest(frame);
    const std::uint64_t key = kv::LineGuard::requestKey(frame);
    if (m_guardKept) {
        if (stopped())
            return interrupted();
    } else if (m_link) {
        // The window's guard, with its line checks.
        if (stopped())
            return interrupted();
        if (!m_link->keepGuard(frame)) {
            ex.held = true;
            return interrupted();
        }
    } else {
        if (!m_checking) {
            if (auto failedCheck = lineChecks(frame, expected))
                return *failedCheck;
        }
        if (stopped() || !keepGuard(request.address, key))
            return interrupted();
    }
    if (!m_port.portOpen())
        return lost();

    keepFrameGap();
    // Whatever came unasked belongs to no request. In the window the tap
    // books it, and then leaves the exchange to this master.
    std::optional<LineTap::Driving> driving;
    if (m_link) {
        m_port.clearInBuffer();
        driving.emplace(m_link->tap());
    } else {
        dropWaiting();
    }
    if (m_beforeSend)
        m_beforeSend(frame);
    m_port.output(toQt(wire));
    const auto sent = Clock::now();
    if (m_afterSend)
        m_afterSend();
    const kv::ExchangeBook::Line times = line();
    m_book->sent(wire, expected, sent, times);
    const auto deadline = sent + wireTime(wire.size() + expected) + m_port.pathDelay() + m_options.timeout;

    for (;;) {
        // The start of a reply that began before the request could be
        // answered is an earlier reply's tail, never this one's. When the
        // bytes began is the port's to say (when it saw them, less their time
        // on the line), so look before taking them; the window judges alike.
        const auto since = m_port.waitingSince();
        const bool mayBeReply = !since || guard().canBeReply(*since);
        const QByteArray in = m_port.input();
        if (!in.isEmpty()) {
            const auto now = Clock::now();
            m_lineQuietSince = now;
            const auto taken = m_book->arrived(
                kv::ByteView(reinterpret_cast<const std::uint8_t*>(in.constData()), std::size_t(in.size())),
                now, mayBeReply);
            if (taken == kv::ExchangeBook::Taken::Stray)
                continue;
            ex.reply = m_book->reply();
            if (taken == kv::ExchangeBook::Taken::Whole) {
                ex.check = m_book->check();
                ex.extra = m_book->extra();
                if (ex.check.ok()) {
                    ex.end = Exchange::End::Reply;
                    return ex;
                }
                // An exception is a whole answer; any other broken reply
                // (another module's late one, or this one's to an earlier
                // request) may have more behind it.
                ex.end = Exchange::End::BadReply;
                ex.error = kv::replyFaultText(frame, ex.reply, expected, ex.check);
                if (ex.check.fault != kv::ReplyFault::Exception)
                    saveLineState(true);
                return ex;
            }
        }
        const std::size_t needed = kv::replyLengthSoFar(frame, ex.reply, expected);
        if (!m_port.portOpen()) {
            m_book->ended(Clock::now());
            return lost();
        }
        const auto left = ceil<milliseconds>(deadline - Clock::now());
        if (left <= 0ms) {
            ex.end = Exchange::End::Timeout;
            ended(Clock::now());
            ex.error = ex.reply.empty()
                           ? "no reply within " + msText(Clock::now() - sent)
                           : "incomplete reply: " + std::to_string(ex.reply.size()) + " of " +
                                 std::to_string(needed) + " bytes within " + msText(Clock::now() - sent);
            return ex;
        }
        if (waitForInput(deadline) == WaitEnd::Stop) {
            ended(Clock::now());
            return interrupted();
        }
    }
}

} // namespace kvlink
