#include "sensors/SensorCommands.h"

#include "common/NumText.h"
#include "modbus/Frames.h"
#include "modbus/Hex.h"
#include "sensors/SnFormat.h"
#include "ui/Toolkit.h"

#include <QDir>

namespace kvwin
{

namespace
{

constexpr int kKindList = kvlink::kindNumber(kvlink::RequestKind::SnList);
constexpr int kKindWrite = kvlink::kindNumber(kvlink::RequestKind::SnWrite);
const QString kCrLf = QStringLiteral("\r\n");

std::string textOf(const QLineEdit* box)
{
    return box->text().toStdString();
}

QString fromStd(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

SensorCommands::SensorCommands(WindowContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx)
{
    auto& c = m_ctx.c;
    connect(c.cmdReadSensorID, &QPushButton::clicked, this, &SensorCommands::cmdReadSensorID_Click);
    connect(c.cmdClearSn, &QPushButton::clicked, this, &SensorCommands::cmdClearSn_Click);
    connect(c.cmdSaveSn, &QPushButton::clicked, this, &SensorCommands::cmdSaveSn_Click);
    connect(c.cmdOpenFile, &QPushButton::clicked, this, &SensorCommands::cmdOpenFile_Click);
    connect(c.cmdFirst, &QPushButton::clicked, this, &SensorCommands::cmdFirst_Click);
    connect(c.cmdWriteNext, &QPushButton::clicked, this, &SensorCommands::cmdWriteNext_Click);
    connect(c.cmdWriteAllSn, &QPushButton::clicked, this, &SensorCommands::cmdWriteAllSn_Click);
    connect(c.cmdStopWrite, &QPushButton::clicked, this, &SensorCommands::cmdStopWrite_Click);
    connect(c.Timer5, &VbTimer::Timer, this, &SensorCommands::Timer5_Timer);

    // Timer5 is enabled from the start; its interval alone runs (above 0) or
    // stops (0) the paced run.
    c.Timer5->setEnabled(true);

    m_ctx.link.registerHandler(kKindList, [this](const QByteArray& reply) { onListReply(reply); });
    m_ctx.link.registerHandler(kKindWrite, [this](const QByteArray& reply) { onWriteReply(reply); });
}

void SensorCommands::disableReadingCycles()
{
    m_ctx.c.Timer7->setEnabled(false);
    m_ctx.c.Timer2->setEnabled(false);
}

QString SensorCommands::txtFolder() const
{
    const QString folder = m_ctx.configDir + QStringLiteral("/txt/");
    // The dialogs open there; an operator's first save should not start
    // somewhere else just because nobody made the folder yet.
    QDir().mkpath(folder);
    return folder;
}

void SensorCommands::cmdReadSensorID_Click()
{
    m_ctx.state.link.RequestKind = kKindList;
    disableReadingCycles();
    m_ctx.c.txtShowID->setVisible(true);
    ReadSensorID();
}

void SensorCommands::ReadSensorID()
{
    auto& c = m_ctx.c;
    struct Box {
        const QLineEdit* box;
        const char* label;
    };
    // Each box becomes one request byte: its integer part, 0..255.
    const Box boxes[] = {{c.txtSta, "地址"}, {c.txtChnId, "通道号"}, {c.TXTsensorID, "读取总数"}};
    std::uint8_t bytes[3] = {};
    for (int i = 0; i < 3; ++i) {
        const auto b = kv::byteFloor(textOf(boxes[i].box));
        if (!b) {
            m_ctx.dialogs.message(QStringLiteral("%1“%2”不是0至255之间的数，请检查后再读取")
                                      .arg(QString::fromUtf8(boxes[i].label), boxes[i].box->text()),
                                  kMsgOk);
            return;
        }
        bytes[i] = *b;
    }
    const std::uint8_t address = bytes[0], channel = bytes[1], count = bytes[2];

    m_ctx.link.view().setStateText(QString());
    m_ctx.state.link.CommandText.clear();

    const int replyLength = kv::snListReplyLength(count);
    m_listAddress = address;
    m_listChannel = channel;
    m_ctx.link.SendRequest(kv::snListFrame(address, channel, count), replyLength, replyLength, replyLength,
                           kvlink::Link::SendOptions{.inputLenIsReply = true});
}

void SensorCommands::onListReply(const QByteArray& reply)
{
    auto& c = m_ctx.c;
    auto& list = m_ctx.state.SensorSnList;
    // A corrupted reply is listed as it came, marked, and kept out of the
    // list the save writes.
    const QString fault = QString::fromStdString(kv::snReplyFault(
        {reinterpret_cast<const std::uint8_t*>(reply.constData()), std::size_t(reply.size())}));
    m_listRejected = !fault.isEmpty();

    // The boxes are read now, not when the request went out.
    c.txtSn->setText(fromStd(kv::format00(textOf(c.txtSta))) + QStringLiteral("#设备,通道") +
                     fromStd(kv::format00(textOf(c.txtChnId))) + QStringLiteral("下：") + kCrLf +
                     c.TXTsensorID->text() + kCrLf);
    c.txtSn->select(0, 12);
    c.txtSn->setSelBold(false);
    c.txtSn->setSelColor(kBlack);

    // Two lines beside the heading, then one number per listed serial number.
    c.txtShowID->setText(QStringLiteral("  ") + kCrLf + kCrLf);

    // The count is the box's at reply time; a box raised after sending ends
    // the listing at the first byte the reply does not hold.
    const long long count = kv::floorNumber(textOf(c.TXTsensorID)).value_or(0);
    for (long long i = 0; i < count; ++i) {
        c.txtShowID->appendText(fromStd(kv::format00(i + 1)) + kCrLf);
        QString entry;
        for (int j = 0; j < 8; ++j) {
            const long long at = 3 + 8 * i + j;
            // The list holds as many entries as a one-byte count can ask for,
            // so a reply never runs past it; the guard keeps that so.
            if (at >= reply.size() || i >= static_cast<long long>(list.size())) {
                // The line stays open and the lamp stays as it was.
                m_ctx.link.endEarly();
                return;
            }
            const QString hex = fromStd(kv::FormatHex(static_cast<std::uint8_t>(reply[qsizetype(at)])));
            c.txtSn->appendText((j == 0 ? QStringLiteral("\"") : QStringLiteral(" ")) + hex);
            entry += QLatin1Char(' ') + hex;
        }
        if (!m_listRejected)
            list[std::size_t(i)] = entry.mid(1);
        c.txtSn->appendText(QStringLiteral("\"") + kCrLf);
    }
    c.txtSn->setSelBold(false);
    if (m_listRejected) {
        const int from = int(c.txtSn->text().size());
        c.txtSn->appendText(QStringLiteral("读取失败：应答%1，序列号表未采用，请重新读取").arg(fault) +
                            kCrLf);
        // From the first listed line on, the whole listing is marked.
        const int listed = int(c.txtSn->text().indexOf(kCrLf, c.txtSn->text().indexOf(kCrLf) + 2)) + 2;
        c.txtSn->select(listed, int(c.txtSn->text().size()) - listed);
        c.txtSn->setSelColor(kRed);
        c.txtSn->select(from, int(c.txtSn->text().size()) - from);
        c.txtSn->setSelBold(true);
        return;
    }
    QStringList serials;
    for (long long i = 0; i < count && i < static_cast<long long>(list.size()); ++i)
        serials << list[std::size_t(i)];
    emit snListRead(m_listAddress, m_listChannel, serials);
}

void SensorCommands::cmdClearSn_Click()
{
    m_ctx.c.txtSn->setText(QString());
}

} // namespace kvwin
