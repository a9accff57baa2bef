#include "commission/WindowExchange.h"

#include "modbus/Hex.h"
#include "modbus/LineObserver.h"
#include "modbus/ReplyCheck.h"

#include "serial/Wait.h"

namespace kvwin
{

namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The wait looks at the port at least this often, so a stop or a closed port ends it soon.
constexpr milliseconds kSlice{50};

} // namespace

WindowReply WindowExchange::transact(const kv::Bytes& body, int expected, milliseconds timeout)
{
    WindowReply r;
    kvlink::SerialPort& port = m_link.port();
    kvlink::LinkView& view = m_link.view();
    if (m_stopped) {
        r.end = WindowReply::End::Stopped;
        return r;
    }
    if (!port.portOpen()) {
        r.end = WindowReply::End::PortClosed;
        view.showLamp(kvlink::Lamp::NotConnected);
        return r;
    }
    // No receive event: this exchange takes its reply itself.
    port.setRThreshold(0);
    port.setInputLen(0);
    const kv::Bytes frame = m_link.frameWithCrc(body);
    if (!m_link.keepGuard(frame)) {
        r.end = WindowReply::End::Busy;
        view.setStateText(kvlink::kGuardBusyText);
        return r;
    }
    if (!port.portOpen()) {
        r.end = WindowReply::End::PortClosed;
        return r;
    }
    m_link.state().ReplyLength = static_cast<qint16>(expected);
    m_link.echo(frame);
    view.showLamp(kvlink::Lamp::Yellow);
    port.output(QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size())));
    if (port.portOpen())
        view.setStateText(kvlink::kWaitingText);

    const auto deadline = Clock::now() + kvlink::wireTime(long(frame.size()) + expected, port.baudRate()) +
                          port.pathDelay() + timeout;
    std::size_t needed = std::size_t(expected);
    {
        const kvlink::WaitEndNotice notice(&m_link.tap());
        kvlink::Wait wait;
        wait.onInput(port);
        for (;;) {
            if (port.inBufferCount() > 0) {
                // Bytes that began before this request could be answered are an earlier reply's.
                if (r.reply.empty())
                    m_link.dropEarlyBytes();
                const QByteArray in = port.input();
                r.reply.insert(r.reply.end(), in.begin(), in.end());
            }
            needed = kv::replyLengthSoFar(frame, r.reply, std::size_t(expected));
            if (r.reply.size() >= needed || !port.portOpen() || m_stopped)
                break;
            const auto now = Clock::now();
            if (std::chrono::ceil<milliseconds>(deadline - now) <= milliseconds(0))
                break;
            if (wait.until(std::min(deadline, now + kSlice)) == kvlink::Wait::End::Quit)
                break;
        }
    }
    if (!port.portOpen()) {
        r.end = WindowReply::End::PortClosed;
        return r;
    }
    if (r.reply.size() >= needed) {
        const std::size_t extra = r.reply.size() - needed;
        r.reply.resize(needed);
        const kv::ReplyCheck check = kv::checkReply(frame, r.reply, std::size_t(expected));
        view.setStateText(QString::fromStdString(kv::dumpText(r.reply)) +
                          (extra > 0 ? QStringLiteral("（多余字节 %1）").arg(extra) : QString()));
        if (check.ok()) {
            r.end = WindowReply::End::Reply;
            view.showLamp(kvlink::Lamp::Connected);
            return r;
        }
        r.failure = kv::verdictKey(kv::verdictOf(check));
    } else if (m_stopped) {
        r.end = WindowReply::End::Stopped;
        return r;
    } else {
        r.failure = kv::verdictKey(r.reply.empty() ? kv::Verdict::NoReply : kv::Verdict::Incomplete);
        view.setStateText(r.reply.empty()
                              ? QStringLiteral("无应答")
                              : QString::fromStdString(kv::dumpText(r.reply)) + QStringLiteral("（不完整）"));
    }
    // The port is still open: the lamp says so; the failure is the caller's to tell.
    r.end = WindowReply::End::Failed;
    view.showLamp(kvlink::Lamp::Connected);
    return r;
}

} // namespace kvwin
