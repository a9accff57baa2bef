// Writing imported serial numbers into a channel's positions: "第一个",
// "下一个", the paced run of "自动导入" / "停止导入", and the write reply.
#include "sensors/SensorCommands.h"

#include "commission/RecordTime.h"
#include "commission/SnBackup.h"
#include "common/NumText.h"
#include "modbus/Frames.h"
#include "ui/Toolkit.h"

#include <cmath>

namespace kvwin
{

namespace
{

constexpr int kKindWrite = kvlink::kindNumber(kvlink::RequestKind::SnWrite);
constexpr std::uint8_t kSensorFamily = 0x28;
const QString kCrLf = QStringLiteral("\r\n");
const QString kImportFirst = QStringLiteral("请按正确的格式，先导入正确的传感器序列号");
const QString kRunOver = QStringLiteral("操作结束");

std::string textOf(const QLineEdit* box)
{
    return box->text().toStdString();
}

// The stepped position back into its box: "3", or "3.5" for a fraction.
QString positionText(double v)
{
    return QString::number(v, 'g', 15);
}

// The entry that goes to a position: the position's integer part, the same
// number the request carries as its position byte.
long long entryFor(double position)
{
    return static_cast<long long>(std::floor(position));
}

// Why the check window could not be filled from entry k.
QString unfillable(long long k, std::size_t entries)
{
    if (k < 1 || k >= static_cast<long long>(entries))
        return QStringLiteral("传感器序号%1没有对应的导入序列号（应为1至%2），请检查后再写入")
            .arg(k)
            .arg(entries - 1);
    return QStringLiteral("导入的第%1个序列号不足8组十六进制数，无法写入，请检查导入的文件").arg(k);
}

} // namespace

std::optional<QString> SensorCommands::WriteSnToPosition()
{
    auto& c = m_ctx.c;
    auto& s = m_ctx.state;

    // Every box must make its byte before anything is touched.
    struct Box {
        const QLineEdit* box;
        const char* label;
    };
    const Box boxes[] = {
        {c.txtInputAddid, "地址"}, {c.txtObjChannelID, "通道号"}, {c.txtObjSensorid, "传感器序号"}};
    std::uint8_t head[3] = {};
    for (int i = 0; i < 3; ++i) {
        const auto b = kv::byteFloor(textOf(boxes[i].box));
        if (!b)
            return QStringLiteral("%1“%2”不是0至255之间的数，请检查后再写入")
                .arg(QString::fromUtf8(boxes[i].label), boxes[i].box->text());
        head[i] = *b;
    }
    kv::SerialNumber sn{};
    for (std::size_t j = 0; j < sn.size(); ++j) {
        const auto b = kv::hexByte(textOf(c.txtSenseSn[j]));
        if (!b)
            return QStringLiteral("序列号校对窗口第%1格“%2”不是00至FF的十六进制数，请检查后再写入")
                .arg(j + 1)
                .arg(c.txtSenseSn[j]->text());
        sn[j] = *b;
    }

    m_ctx.link.view().setStateText(QString());
    // Its own reset: output dropped too, and the receive event armed at one
    // byte until the send sets the real threshold.
    m_ctx.port.resetReceiveSide();
    m_ctx.link.view().setCommandText(QString());
    c.Picture2->bringToFront(kvlink::Lamp::Yellow);
    s.link.RequestKind = kKindWrite;

    // Logged before it is sent, as the commissioning page's writes are, so a record made later
    // lists it; this page does not read the entry first, so the log says the old one is unknown.
    const kv::WriteLogLine logged{kvlink::recordNowText().toStdString(),
                                  head[1],
                                  head[2],
                                  kv::WriteEvent::Send,
                                  std::nullopt,
                                  sn,
                                  {},
                                  std::string("kv7200-tool ") + KV_VERSION,
                                  false};
    if (const QString why = kvlink::appendWriteLog(m_ctx.configDir, head[0], logged); !why.isEmpty())
        return QStringLiteral("%1，未写入").arg(why);
    m_loggedWrite = {head[0], head[1], head[2]};

    // Handled once 13 bytes are in; up to 14 are taken.
    m_ctx.link.SendRequest(kv::snWriteFrame(head[0], head[1], head[2], sn), kv::kSnWriteReplyLength,
                           kv::kSnWriteReplyLength, kv::kSnWriteReplyLength - 1);
    return std::nullopt;
}

void SensorCommands::onWriteReply(const QByteArray& reply)
{
    auto& c = m_ctx.c;
    const bool ok = reply.size() > 3 && static_cast<std::uint8_t>(reply[3]) == kSensorFamily;
    if (m_loggedWrite) {
        const auto [address, channel, position] = *m_loggedWrite;
        m_loggedWrite.reset();
        (void)kvlink::appendWriteLog(m_ctx.configDir, address,
                                     {kvlink::recordNowText().toStdString(),
                                      channel,
                                      position,
                                      ok ? kv::WriteEvent::Written : kv::WriteEvent::Refused,
                                      {},
                                      {},
                                      {},
                                      std::string("kv7200-tool ") + KV_VERSION});
    }
    const int from = int(c.txtSn->text().size());
    c.txtSn->appendText(
        QStringLiteral("导入到 ") + QString::fromStdString(kv::format00(textOf(c.txtObjChannelID))) +
        QStringLiteral("通道 ") + QString::fromStdString(kv::format00(textOf(c.txtObjSensorid))) +
        (ok ? QStringLiteral("#位置 [成功]") : QStringLiteral("#位置 [失败]")) + kCrLf);
    // Appending rewrote the text and its colours: every refused write is
    // marked again, so a failure early in a long run is not lost among the
    // successes after it.
    const QString& text = c.txtSn->text();
    const QString failed = QStringLiteral("#位置 [失败]");
    for (qsizetype at = text.indexOf(failed); at >= 0 && at < from; at = text.indexOf(failed, at + 1)) {
        const qsizetype lineEnd = text.lastIndexOf(kCrLf, at);
        const qsizetype start = lineEnd < 0 ? 0 : lineEnd + kCrLf.size();
        c.txtSn->select(int(start), int(at + failed.size() - start));
        c.txtSn->setSelColor(kRed);
    }
    c.txtSn->select(from, int(text.size()) - from);
    if (ok) {
        c.txtSn->setSelColor(kBlue);
        c.txtSn->setSelBold(false);
    } else {
        c.txtSn->setSelColor(kRed);
    }
    // The newest result stays in view however long the run.
    c.txtSn->showEndOnRender();
}

void SensorCommands::cmdFirst_Click()
{
    auto& c = m_ctx.c;
    c.txtObjSensorid->setText(QStringLiteral("1"));
    disableReadingCycles();
    m_ctx.link.view().setCommandText(QString());
    if (m_ctx.state.ImportedSnList[1].isEmpty())
        return;
    if (!fillCheckWindow(1)) {
        m_ctx.dialogs.message(unfillable(1, m_ctx.state.ImportedSnList.size()), kMsgOk);
        return;
    }
    if (const auto refused = WriteSnToPosition())
        m_ctx.dialogs.message(*refused, kMsgOk);
}

void SensorCommands::cmdWriteNext_Click()
{
    auto& c = m_ctx.c;
    auto& s = m_ctx.state;
    disableReadingCycles();

    const auto position = kv::parseNumber(textOf(c.txtObjSensorid));
    if (!position) {
        m_ctx.dialogs.message(
            QStringLiteral("传感器序号“%1”不是数，请检查后再写入").arg(c.txtObjSensorid->text()), kMsgOk);
        return;
    }
    // Past the import's last position there is nothing more to step to. (A
    // fixed bound of 100 left positions 102-160 of a long import unreachable.)
    if (s.ImportedSnCount > 0 && *position > s.ImportedSnCount) {
        m_ctx.dialogs.message(QStringLiteral("已是最后一个了"), kMsgOkCancel);
        return;
    }
    // Stepped and compared as the decimal number the box holds.
    const double next = *position + 1;
    c.txtObjSensorid->setText(positionText(next));
    if (next > s.SensorsPerChannel) {
        c.txtObjSensorid->setText(QStringLiteral("1"));
        return;
    }
    if (s.ImportedSnCount <= 0) {
        m_ctx.dialogs.message(kImportFirst, kMsgOk);
        return;
    }
    long long k = entryFor(next);
    if (next > s.ImportedSnCount) {
        c.txtObjSensorid->setText(QStringLiteral("1"));
        k = 1;
    }
    if (!fillCheckWindow(k)) {
        m_ctx.dialogs.message(unfillable(k, s.ImportedSnList.size()), kMsgOk);
        return;
    }
    if (const auto refused = WriteSnToPosition())
        m_ctx.dialogs.message(*refused, kMsgOk);
}

void SensorCommands::cmdWriteAllSn_Click()
{
    auto& c = m_ctx.c;
    // A timer interval is 0..65535 ms; anything else would start nothing sensible.
    const auto interval = kv::roundEvenNumber(textOf(c.txtTimer5));
    if (!interval || *interval < 0 || *interval > 65535) {
        m_ctx.dialogs.message(
            QStringLiteral("定时时长“%1”应为0至65535之间的毫秒数，请检查后再导入").arg(c.txtTimer5->text()),
            kMsgOk);
        return;
    }
    disableReadingCycles();
    c.txtObjSensorid->setText(QStringLiteral("0"));
    c.txtSn->setText(QString());
    // Only a count of exactly 0 warns; the run starts anyway and its first tick ends it.
    if (m_ctx.state.ImportedSnCount == 0)
        m_ctx.dialogs.message(kImportFirst, kMsgOk);
    c.Timer5->setInterval(int(*interval));
}

void SensorCommands::cmdStopWrite_Click()
{
    m_ctx.c.Timer5->setInterval(0);
}

void SensorCommands::stopPacedRun()
{
    m_ctx.c.Timer5->setInterval(0);
    m_ctx.dialogs.message(kRunOver, kMsgOkCancel);
}

void SensorCommands::Timer5_Timer()
{
    // A tick while the last write waits for the line to fall quiet is left
    // out before it moves the position: no position is ever passed over.
    if (m_ctx.link.isGuarding())
        return;
    auto& c = m_ctx.c;
    auto& s = m_ctx.state;
    const auto position = kv::parseNumber(textOf(c.txtObjSensorid));
    if (!position || *position >= s.SensorsPerChannel + 1) {
        stopPacedRun();
        return;
    }
    const double next = *position + 1;
    c.txtObjSensorid->setText(positionText(next));
    // One silent tick past the channel's end; the next one ends the run.
    if (next >= s.SensorsPerChannel + 1)
        return;
    if (next > s.ImportedSnCount || !fillCheckWindow(entryFor(next)) || WriteSnToPosition()) {
        stopPacedRun();
        return;
    }
}

} // namespace kvwin
