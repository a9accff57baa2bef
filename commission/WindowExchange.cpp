#include "commission/WindowExchange.h"

#include "modbus/Hex.h"
#include "modbus/LineObserver.h"
#include "modbus/ReplyCheck.h"

namespace kvwin
{

WindowExchange::WindowExchange(kvlink::Link& link) : m_link(link), m_master(link, kvlink::MasterOptions{})
{
    m_master.setStop(&m_stop);
    kvlink::LinkView& view = m_link.view();
    m_master.setSendHooks(
        [this, &view](const kv::Bytes& frame) {
            m_link.echo(frame);
            view.showLamp(kvlink::Lamp::Yellow);
        },
        [this, &view] {
            if (m_link.port().portOpen())
                view.setStateText(kvlink::kWaitingText);
        });
}

WindowReply WindowExchange::transact(const kv::Bytes& body, int expected, std::chrono::milliseconds timeout)
{
    WindowReply r;
    kvlink::SerialPort& port = m_link.port();
    kvlink::LinkView& view = m_link.view();
    if (stopped()) {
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
    // The CRC as the window keeps it (CrcLow / CrcHigh).
    (void)m_link.frameWithCrc(body);
    m_link.state().ReplyLength = static_cast<qint16>(expected);
    m_master.setTimeout(timeout);
    const kvlink::Exchange ex = m_master.transact(body, std::size_t(expected > 0 ? expected : 0));
    r.reply = ex.reply;
    switch (ex.end) {
    case kvlink::Exchange::End::Reply:
    case kvlink::Exchange::End::BadReply:
        view.setStateText(QString::fromStdString(kv::dumpText(r.reply)) +
                          (ex.extra > 0 ? QStringLiteral("（多余字节 %1）").arg(ex.extra) : QString()));
        if (ex.ok()) {
            r.end = WindowReply::End::Reply;
            view.showLamp(kvlink::Lamp::Connected);
            return r;
        }
        r.failure = kv::verdictKey(kv::verdictOf(ex.check));
        break;
    case kvlink::Exchange::End::Timeout:
        r.failure = kv::verdictKey(r.reply.empty() ? kv::Verdict::NoReply : kv::Verdict::Incomplete);
        view.setStateText(r.reply.empty()
                              ? QStringLiteral("无应答")
                              : QString::fromStdString(kv::dumpText(r.reply)) + QStringLiteral("（不完整）"));
        break;
    case kvlink::Exchange::End::PortLost:
        r.end = WindowReply::End::PortClosed;
        return r;
    case kvlink::Exchange::End::Interrupted:
        if (ex.held) {
            r.end = WindowReply::End::Busy;
            view.setStateText(kvlink::kGuardBusyText);
        } else {
            r.end = WindowReply::End::Stopped;
        }
        return r;
    }
    // The port is still open: the lamp says so; the failure is the caller's to tell.
    r.end = WindowReply::End::Failed;
    view.showLamp(kvlink::Lamp::Connected);
    return r;
}

} // namespace kvwin
