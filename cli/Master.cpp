#include "Master.h"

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

void Master::keepFrameGap()
{
    const auto due = m_lineQuietSince + frameGap();
    const auto now = Clock::now();
    if (now < due)
        std::this_thread::sleep_for(due - now);
}

void Master::settle()
{
    // A pseudo-terminal may split a write, so never trust less than 20 ms of quiet.
    const auto quiet = std::max(duration_cast<milliseconds>(frameGap()) + 1ms, 20ms);
    const auto cap = Clock::now() + m_options.timeout;
    while (m_port.portOpen() && Clock::now() < cap) {
        m_port.clearInBuffer();
        if (!m_port.qport().waitForReadyRead(static_cast<int>(quiet.count())))
            break;
    }
    m_port.clearInBuffer();
    m_lineQuietSince = Clock::now();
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
        if (attempt > 0)
            settle();
        const int attempts = ex.attempts + 1;
        ex = once(frame, wire, expected);
        ex.attempts = attempts;
        // An exception is the module's answer and a lost port stays lost: neither is repeated.
        if (ex.ok() || ex.end == Exchange::End::PortLost || ex.check.fault == kv::ReplyFault::Exception)
            break;
    }
    if (!ex.ok() && ex.attempts > 1)
        ex.error += " (" + std::to_string(ex.attempts) + " attempts)";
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
    if (!m_port.portOpen())
        return lost();

    keepFrameGap();
    m_port.clearInBuffer(); // whatever came unasked belongs to no request
    m_port.output(toQt(wire));
    const auto sent = Clock::now();
    const auto deadline = sent + wireTime(wire.size() + expected) + m_options.timeout;

    for (;;) {
        const QByteArray in = m_port.input();
        if (!in.isEmpty()) {
            ex.reply.insert(ex.reply.end(), in.begin(), in.end());
            m_lineQuietSince = Clock::now();
        }
        const std::size_t needed = kv::replyLengthSoFar(frame, ex.reply, expected);
        if (ex.reply.size() >= needed) {
            ex.reply.resize(needed);
            ex.check = kv::checkReply(frame, ex.reply, expected);
            if (ex.check.ok()) {
                ex.end = Exchange::End::Reply;
            } else {
                ex.end = Exchange::End::BadReply;
                ex.error = kv::replyFaultText(frame, ex.reply, expected, ex.check);
            }
            return ex;
        }
        if (!m_port.portOpen())
            return lost();
        const auto left = ceil<milliseconds>(deadline - Clock::now());
        if (left <= 0ms) {
            ex.end = Exchange::End::Timeout;
            ex.error = ex.reply.empty()
                           ? "no reply within " + msText(Clock::now() - sent)
                           : "incomplete reply: " + std::to_string(ex.reply.size()) + " of " +
                                 std::to_string(needed) + " bytes within " + msText(Clock::now() - sent);
            return ex;
        }
        m_port.qport().waitForReadyRead(static_cast<int>(left.count()));
    }
}

} // namespace kvcli
