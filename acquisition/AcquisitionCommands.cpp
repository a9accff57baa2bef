#include "acquisition/AcquisitionCommands.h"

#include <QTimer>

#include "acquisition/DoData.h"
#include "acquisition/TakenReading.h"
#include "common/NumText.h"
#include "modbus/Frames.h"
#include "modbus/Hex.h"
#include "modbus/LineObserver.h"
#include "modbus/ReplyCheck.h"

#include <algorithm>

namespace kvwin
{

namespace
{

kv::ByteView viewOf(const QByteArray& a)
{
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), static_cast<std::size_t>(a.size())};
}

QByteArray toByteArray(const kv::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

std::string textOf(const QLineEdit* box)
{
    return box->text().toStdString();
}

// Why what came is no reading, as a verdict key (no_reply, crc, ...).
std::string failureStatus(const kv::Bytes& request, const QByteArray& reply, int expected)
{
    if (reply.isEmpty())
        return kv::verdictKey(kv::Verdict::NoReply);
    const kv::Bytes got(reply.begin(), reply.end());
    const std::size_t needed = kv::replyLengthSoFar(request, got, std::size_t(std::max(expected, 0)));
    if (got.size() < needed)
        return kv::verdictKey(kv::Verdict::Incomplete);
    const kv::ReplyCheck check = kv::checkReply(
        request, kv::Bytes(got.begin(), got.begin() + std::ptrdiff_t(needed)), std::size_t(expected));
    // A sound frame the window still would not take: another module's, say.
    return kv::verdictKey(check.ok() ? kv::Verdict::Address : kv::verdictOf(check));
}

// The row's boxes in the order the commands read them, with the captions
// the operator sees beside them.
struct RowField {
    QLineEdit* box;
    QString caption;
};

const QString kByteRange = QStringLiteral("0到255之间的数");

// A usable timer interval: a whole number of milliseconds the timer can
// tick at (0 would never tick).
std::optional<int> intervalOf(const QLineEdit* box)
{
    const auto ms = kv::roundEvenNumber(textOf(box));
    if (!ms || *ms < 1 || *ms > 65535)
        return std::nullopt;
    return static_cast<int>(*ms);
}

// RAII: a reading or pass in progress.
class WaitingFlag
{
  public:
    explicit WaitingFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~WaitingFlag() { m_flag = false; }
    WaitingFlag(const WaitingFlag&) = delete;
    WaitingFlag& operator=(const WaitingFlag&) = delete;

  private:
    bool& m_flag;
};

} // namespace

AcquisitionCommands::AcquisitionCommands(WindowContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx)
{
    auto& c = m_ctx.c;
    connect(c.comDoOnce, &QPushButton::clicked, this, &AcquisitionCommands::comDoOnce_Click);
    connect(c.cmdOneM, &QPushButton::clicked, this, &AcquisitionCommands::cmdOneM_Click);
    connect(c.cmdStopOnce, &QPushButton::clicked, this, &AcquisitionCommands::cmdStopOnce_Click);
    connect(c.Timer2, &VbTimer::Timer, this, &AcquisitionCommands::Timer2_Timer);
    connect(c.cmdOnceDo1, &QPushButton::clicked, this, &AcquisitionCommands::cmdOnceDo1_Click);
    connect(c.CmdReadDataCircle, &QPushButton::clicked, this, &AcquisitionCommands::CmdReadDataCircle_Click);
    connect(c.cmdStopCircle, &QPushButton::clicked, this, &AcquisitionCommands::cmdStopCircle_Click);
    connect(c.Timer7, &VbTimer::Timer, this, &AcquisitionCommands::Timer7_Timer);
    m_ctx.link.registerHandler(
        kvlink::kindNumber(kvlink::RequestKind::Reading),
        [this](const QByteArray& reply) { onReadingReply(reply); }, kvlink::Link::DumpOrder::AfterHandler);
}

quint8 AcquisitionCommands::maxLength() const
{
    // A reply can carry at most 255 registers (the count is one byte).
    return static_cast<quint8>(std::clamp<int>(m_ctx.state.SensorsPerChannel, 0, 255));
}

void AcquisitionCommands::refuseText(const QString& caption, const QString& range)
{
    m_ctx.dialogs.message(QStringLiteral("“%1”的值无法使用，请输入%2后再操作").arg(caption, range), kMsgOk);
}

// ---- Single channel -------------------------------------------------------

bool AcquisitionCommands::fillReadParameters()
{
    auto& c = m_ctx.c;
    auto& s = m_ctx.state;
    const std::array<RowField, 5> row{{{c.txtStationID, QStringLiteral("设备地址")},
                                       {c.txtFunID, QStringLiteral("功能码")},
                                       {c.txtStartID, QStringLiteral("超始地址")},
                                       {c.txtDataLength, QStringLiteral("数据长度")},
                                       {c.txtChannel, QStringLiteral("通道号")}}};
    std::array<quint8, 5> bytes{};
    for (std::size_t i = 0; i < row.size(); ++i) {
        const auto b = kv::byteFloor(textOf(row[i].box));
        if (!b) {
            // A cycle would only hit the same text again at its next tick.
            c.Timer2->setEnabled(false);
            refuseText(row[i].caption, kByteRange);
            return false;
        }
        bytes[i] = *b;
    }
    s.ReadAddress = bytes[0];
    s.ReadFunction = bytes[1];
    s.ReadStart = bytes[2];
    s.ReadCount = bytes[3];
    s.ReadChannel = bytes[4];
    return true;
}

void AcquisitionCommands::comDoOnce_Click()
{
    auto& s = m_ctx.state;
    m_ctx.c.Timer7->setEnabled(false);
    // Inside another reading's wait only the reading itself is left out.
    if (m_waiting) {
        reportSkipped();
        return;
    }
    if (!fillReadParameters())
        return;
    if (s.ReadChannel >= 1 && s.ReadChannel <= 10)
        MarkValuesStale(m_ctx.c, s, s.ReadChannel, true);
    ReadModule(s.ReadAddress, s.ReadFunction, s.ReadStart, s.ReadCount, s.ReadChannel);
}

void AcquisitionCommands::cmdOneM_Click()
{
    auto& c = m_ctx.c;
    c.lblCounter->setText(QStringLiteral("1"));
    c.Timer7->setEnabled(false);
    const auto interval = intervalOf(c.txtTimerSet[0]);
    if (!interval) {
        c.Timer2->setEnabled(false);
        refuseText(QStringLiteral("定时时长(ms)"), QStringLiteral("1到65535之间的整数"));
        return;
    }
    c.Timer2->setInterval(*interval);
    c.Timer2->setEnabled(true);
}

void AcquisitionCommands::cmdStopOnce_Click()
{
    m_ctx.c.Timer2->setEnabled(false);
}

void AcquisitionCommands::Timer2_Timer()
{
    // A tick that falls due while a reading waits is dropped, not nested.
    if (m_waiting)
        return;
    auto& c = m_ctx.c;
    auto& s = m_ctx.state;
    if (!fillReadParameters())
        return;
    auto counter = static_cast<long long>(kv::parseNumber(c.lblCounter->text().toStdString()).value_or(0));
    if (counter > 65535) {
        counter = 0;
        c.lblCounter->setText(QStringLiteral("0"));
    }
    if (!s.CommReady)
        return;
    c.lblCounter->setText(QString::number(counter + 1));
    ReadModule(s.ReadAddress, s.ReadFunction, s.ReadStart, s.ReadCount, s.ReadChannel);
}

void AcquisitionCommands::ReadModule(quint8 D1, quint8 d2, quint8 d3, quint8 d4, quint8 d5)
{
    if (m_waiting)
        return;
    auto& c = m_ctx.c;
    auto& link = m_ctx.link;
    auto& port = m_ctx.port;
    auto& ls = m_ctx.state.link;

    ls.CommandText.clear();
    c.txtState->clear();
    c.txtCommand->clear();
    if (!port.portOpen())
        return;

    port.clearInBuffer();
    port.setInputLen(0);
    port.setRThreshold(0);

    {
        const WaitingFlag waiting(m_waiting);
        const kv::Bytes frame = link.frameWithCrc(kv::readingFrame(D1, d2, d5, d3, d4));
        // After a failed exchange, a late reply must pass before this request goes.
        if (!link.keepGuard(frame)) {
            if (link.lineCheckFailed()) {
                // The module did not answer the line check: this reading is not sent.
                m_askedAddress = D1;
                m_askedFrame = frame;
                m_askedLength = kv::readingReplyLength(d4);
                readingFailedWith(QByteArray(), d5, link.lineCheckFailure());
                return;
            }
            reportSkipped();
            return;
        }
        if (!port.portOpen())
            return;
        c.Picture2->bringToFront(kvlink::Lamp::Yellow);

        m_askedAddress = D1;
        m_askedFunction = d2;
        m_askedFrame = frame;

        ls.ReplyLength = static_cast<qint16>(kv::readingReplyLength(d4));
        m_askedLength = ls.ReplyLength;
        m_replyHandled = false;
        port.setRThreshold(ls.ReplyLength);
        ls.RequestKind = kvlink::kindNumber(kvlink::RequestKind::Reading);

        port.output(toByteArray(frame));
        // A write that finds the device gone leaves the loss message standing.
        if (port.portOpen())
            c.txtState->setPlainText(kvlink::kWaitingText);
        link.echo(frame);

        m_lastWait = waitForReading(kReadModuleWait, ls.ReplyLength);
    }

    // Read-back: what the reply handler did not take is thrown away, and
    // what comes after the wait is no reply to this request.
    port.setRThreshold(0);
    const QByteArray rest = port.input();
    if (!m_replyHandled)
        readingFailedWith(rest, d5);
}

void AcquisitionCommands::onReadingReply(const QByteArray& reply)
{
    // The group is the channel the row shows when the reply arrives; a text
    // that is no channel number decodes into no group.
    const quint8 Sno = kv::byteRoundEven(textOf(m_ctx.c.txtChannel)).value_or(0);
    m_replyHandled = true;
    if (!decodeReading(reply, Sno))
        readingFailedWith(reply, Sno);
}

void AcquisitionCommands::readingFailedWith(const QByteArray& reply, int channel, const std::string& status)
{
    auto& s = m_ctx.state;
    if (channel >= 1 && channel <= 10)
        MarkValuesStale(m_ctx.c, s, channel, false);
    kv::ChannelFailure f;
    f.time = std::chrono::system_clock::now();
    f.address = m_askedAddress;
    f.channel = channel;
    f.start = kv::byteRoundEven(textOf(m_ctx.c.txtStartID)).value_or(0);
    f.count = std::max(0, (m_askedLength - 5) / 2);
    f.status = !m_ctx.port.portOpen() ? std::string("port_lost")
               : !status.empty()      ? status
                                      : failureStatus(m_askedFrame, reply, m_askedLength);
    emit readingFailed(f);
}

bool AcquisitionCommands::decodeReading(const QByteArray& reply, quint8 Sno)
{
    const auto dumpAll = [&] {
        m_ctx.c.txtState->setPlainText(QString::fromStdString(kv::dumpText(viewOf(reply))));
    };
    // Bytes after a whole reply spoil nothing: the reply the request asked
    // for is judged at the head, and every byte that came is still shown.
    std::size_t sound = kv::soundReadingLength(viewOf(reply), std::size_t(m_ctx.state.link.ReplyLength));
    // Sound, but from another module or to another function: not this request's values.
    // The wildcard address is answered under the module's own.
    if (sound > 0 && ((m_askedAddress != kv::kWildcardAddress && quint8(reply[0]) != m_askedAddress) ||
                      quint8(reply[1]) != m_askedFunction))
        sound = 0;
    if (sound > 0 && sound < std::size_t(reply.size())) {
        const QByteArray head = reply.left(qsizetype(sound));
        DoData(m_ctx.c, head, 1, Sno, maxLength());
        dumpAll();
        if (const auto reading = takenReading(m_ctx.c, head, Sno, maxLength())) {
            emit readingTaken(*reading);
            return true;
        }
        return false;
    }
    // A reply DoData would decode but whose CRC or byte count is wrong is
    // shown as it came and leaves the boxes as they are.
    if (reply.size() >= 6 && sound == 0) {
        dumpAll();
        return false;
    }
    DoData(m_ctx.c, reply, 1, Sno, maxLength());
    if (const auto reading = takenReading(m_ctx.c, reply, Sno, maxLength())) {
        emit readingTaken(*reading);
        return true;
    }
    return false;
}

std::chrono::milliseconds AcquisitionCommands::waitForReading(std::chrono::milliseconds stated,
                                                              int replyLength, bool endWhenWhole)
{
    auto plan = kvlink::replyWaitPlan(stated, 8, replyLength, m_ctx.port.baudRate());
    plan.endWhenWhole = endWhenWhole;
    return m_ctx.link.awaitReply(plan, replyLength);
}

// ---- Multi-channel pass ---------------------------------------------------

void AcquisitionCommands::cmdOnceDo1_Click()
{
    const bool cyclic = std::exchange(m_cyclicPass, false);
    auto& c = m_ctx.c;
    // A pass is never nested inside another reading's wait: the click still
    // ends the single-channel cycle, only the pass is left out.
    if (m_waiting) {
        c.Timer2->setEnabled(false);
        reportSkipped();
        return;
    }
    auto& s = m_ctx.state;
    auto& link = m_ctx.link;
    auto& port = m_ctx.port;

    s.link.CommandText.clear();
    c.txtCommand->clear();
    c.txtState->clear();
    c.Timer2->setEnabled(false);
    if (!port.portOpen())
        return;

    port.clearInBuffer();
    port.setInputLen(0);
    port.setRThreshold(0);

    const WaitingFlag waiting(m_waiting);
    // Every way out of the pass says how long it took (and keeps the cycle's period).
    struct PassClock {
        AcquisitionCommands& a;
        bool cyclic;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        ~PassClock() { a.passEnded(cyclic, start); }
    } const clock{*this, cyclic};
    const int last = std::clamp<int>(s.ChannelCount, 0, 255);
    const std::array<RowField, 4> row{{{c.txtStationID, QStringLiteral("设备地址")},
                                       {c.txtFunID, QStringLiteral("功能码")},
                                       {c.txtStartID, QStringLiteral("超始地址")},
                                       {c.txtDataLength, QStringLiteral("数据长度")}}};
    for (int ch = 1; ch <= last; ++ch) {
        // The port went away during the previous wait: nothing more can be sent.
        if (!port.portOpen())
            return;
        // The row is read afresh for every channel.
        std::array<quint8, 4> bytes{};
        for (std::size_t i = 0; i < row.size(); ++i) {
            const auto b = kv::byteRoundEven(textOf(row[i].box));
            if (!b) {
                c.Timer7->setEnabled(false);
                refuseText(row[i].caption, kByteRange);
                return;
            }
            bytes[i] = *b;
        }
        const auto channel = static_cast<quint8>(ch);
        const kv::Bytes frame =
            link.frameWithCrc(kv::readingFrame(bytes[0], bytes[1], channel, bytes[2], bytes[3]));
        // After a failed channel, a late reply must pass before this request goes.
        if (!link.keepGuard(frame)) {
            if (!link.lineCheckFailed()) {
                reportSkipped();
                return;
            }
            // The module did not answer the line check: this channel is not asked.
            m_askedAddress = bytes[0];
            m_askedFunction = bytes[1];
            m_askedFrame = frame;
            m_askedLength = kv::readingReplyLength(bytes[3]);
            s.ReadChannel = channel;
            c.txtChannel->setText(QString::number(ch));
            if (ch <= 10)
                MarkValuesStale(c, s, ch, true);
            readingFailedWith(QByteArray(), channel, link.lineCheckFailure());
            continue;
        }
        if (!port.portOpen())
            return;
        s.ReadChannel = channel;

        c.txtChannel->setText(QString::number(ch));
        s.link.CommandText.clear();
        if (ch <= 10)
            MarkValuesStale(c, s, ch, true);
        c.Picture2->bringToFront(kvlink::Lamp::Yellow);

        m_askedAddress = bytes[0];
        m_askedFunction = bytes[1];
        m_askedFrame = frame;
        s.link.ReplyLength = static_cast<qint16>(kv::readingReplyLength(bytes[3]));
        m_askedLength = s.link.ReplyLength;

        port.output(toByteArray(frame));
        if (port.portOpen())
            c.txtState->setPlainText(kvlink::kWaitingText);
        link.echo(frame);

        m_lastWait = waitForReading(kPassChannelWait, s.link.ReplyLength, c.chkReplyComplete->isChecked());

        link.dropEarlyBytes();
        const QByteArray reply = port.input();
        if (!decodeReading(reply, channel))
            readingFailedWith(reply, channel);
    }
}

void AcquisitionCommands::CmdReadDataCircle_Click()
{
    auto& c = m_ctx.c;
    c.Timer2->setEnabled(false);
    const auto interval = intervalOf(c.txtTimerSet[1]);
    if (!interval) {
        c.Timer7->setEnabled(false);
        refuseText(QStringLiteral("定时时长(ms)"), QStringLiteral("1到65535之间的整数"));
        return;
    }
    c.Timer7->setInterval(*interval);
    c.Timer7->setEnabled(true);
    m_lastCyclicStart.reset();
}

void AcquisitionCommands::cmdStopCircle_Click()
{
    // The interval, not Enabled: a later "循 坏" sets the interval again.
    m_ctx.c.Timer7->setInterval(0);
}

void AcquisitionCommands::Timer7_Timer()
{
    // A tick that falls due while a pass waits is not nested: the pass that
    // overran its interval is followed by the next one as soon as it ends.
    if (m_waiting)
        return;
    m_cyclicPass = true;
    cmdOnceDo1_Click();
}

void AcquisitionCommands::passEnded(bool cyclic, std::chrono::steady_clock::time_point start)
{
    using namespace std::chrono;
    auto& c = m_ctx.c;
    const auto now = steady_clock::now();
    const double took = duration<double>(now - start).count();
    const bool cycling = c.Timer7->isEnabled() && c.Timer7->interval() > 0;
    const int interval = c.Timer7->interval();
    QString text = QStringLiteral("上一轮用时%1 s").arg(took, 0, 'f', 2);
    if (cyclic) {
        const double period = m_lastCyclicStart ? duration<double>(start - *m_lastCyclicStart).count() : took;
        m_lastCyclicStart = start;
        m_lastPeriod = period;
        if (took * 1000 > interval && interval > 0)
            text += QStringLiteral("，长于定时时长%1 ms：下一轮读完即开始，实际周期%2 s")
                        .arg(interval)
                        .arg(std::max(period, took), 0, 'f', 2);
        else
            text += QStringLiteral("，周期%1 ms").arg(interval);
    }
    c.lblPassTime->setText(text);
    // Overran: the tick that fell due meanwhile was never delivered (or was
    // dropped), so the next pass starts now and the ticks count from it.
    if (!cyclic || !cycling || took * 1000 < interval)
        return;
    QTimer::singleShot(0, this, [this] {
        auto& t = *m_ctx.c.Timer7;
        if (m_waiting || !t.isEnabled() || t.interval() <= 0)
            return;
        t.setInterval(t.interval());
        m_cyclicPass = true;
        cmdOnceDo1_Click();
    });
}

void AcquisitionCommands::reportSkipped()
{
    m_ctx.c.txtState->setPlainText(kReadingSkippedText);
}

} // namespace kvwin
