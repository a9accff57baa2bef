#include "sensors/ReadInCommands.h"

#include "acquisition/DoData.h"
#include "common/NumText.h"
#include "modbus/Frames.h"
#include "sensors/SnFormat.h"
#include "ui/Toolkit.h"

#include <algorithm>

namespace kvwin
{

namespace
{

constexpr int kReadInKind = kvlink::kindNumber(kvlink::RequestKind::ReadIn);
constexpr int kSearchKind = kvlink::kindNumber(kvlink::RequestKind::Search);
// Offset 8 is where the header line has ended for addresses of two or three
// digits; the colour starts there.
constexpr int kResultOffset = 8;
// Read-in reply: the serial number is bytes 3..10.
constexpr int kSnFirst = 3;
constexpr int kSnBytes = 8;
// Search reply: counts from byte 3, then the two CRC bytes.
constexpr int kCountFirst = 3;
constexpr int kCrcBytes = 2;

const QString kLineBreak = QStringLiteral("\r\n");

std::string utf8(const QLineEdit* box)
{
    return box->text().toStdString();
}

QString format00(const QLineEdit* box)
{
    return QString::fromStdString(kv::format00(utf8(box)));
}

// A number as decimal text, as the boxes show numbers: 3.7 stays "3.7", 4 is "4".
QString numberText(double v)
{
    return QString::number(v, 'g', 15);
}

kv::ByteView view(const QByteArray& a)
{
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), static_cast<std::size_t>(a.size())};
}

// The observation window's report: emptied, all bold, the lines written,
// then the range after the header styled.
void writeReport(RichTextBox* box, const QStringList& lines)
{
    box->setText(QString());
    box->setFontBold(true);
    for (const QString& line : lines)
        box->appendText(line + kLineBreak);
    box->select(kResultOffset, int(box->text().size()) - kResultOffset);
}

QString faultLine(const std::string& fault)
{
    return QStringLiteral("应答%1，结果不可采用，请重试").arg(QString::fromStdString(fault));
}

QString header(const QLineEdit* addressBox)
{
    return format00(addressBox) + QStringLiteral("#设备下：");
}

} // namespace

ReadInCommands::ReadInCommands(WindowContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx)
{
    connect(m_ctx.c.cmdAutoInput, &QPushButton::clicked, this, &ReadInCommands::cmdAutoInput_Click);
    connect(m_ctx.c.cmdAutoSearch, &QPushButton::clicked, this, &ReadInCommands::cmdAutoSearch_Click);
    m_ctx.link.registerHandler(kReadInKind, [this](const QByteArray& reply) { onReadInReply(reply); });
    m_ctx.link.registerHandler(kSearchKind, [this](const QByteArray& reply) { onSearchReply(reply); });
}

void ReadInCommands::prepare(int requestKind)
{
    Controls& c = m_ctx.c;
    c.txtShowID->hide();
    c.Timer7->setEnabled(false);
    c.Timer2->setEnabled(false);
    c.txtState->clear();
    MarkValuesStale(c, m_ctx.state, 1, false);
    m_ctx.state.link.RequestKind = static_cast<qint16>(requestKind);
    m_ctx.state.link.CommandText.clear();
}

std::optional<std::uint8_t> ReadInCommands::byteFrom(const QLineEdit* box, const QString& label,
                                                     bool roundEven)
{
    const std::string text = utf8(box);
    const auto b = roundEven ? kv::byteRoundEven(text) : kv::byteFloor(text);
    if (!b)
        m_ctx.dialogs.message(QStringLiteral("%1应为0到255之间的数字").arg(label), kMsgOk);
    return b;
}

void ReadInCommands::cmdAutoInput_Click()
{
    Controls& c = m_ctx.c;
    prepare(kReadInKind);

    if (kv::floorNumber(utf8(c.txtObjChnid)) == 0) {
        m_ctx.dialogs.message(kChannelPrompt, kMsgOk);
        return;
    }
    // Anything the frame cannot carry is refused before sending, and the
    // position stays where it is.
    const auto address = byteFrom(c.txtObjStationID, QStringLiteral("地址"), false);
    if (!address)
        return;
    const auto channel = byteFrom(c.txtObjChnid, QStringLiteral("通道号"), false);
    if (!channel)
        return;
    const auto position = byteFrom(c.txtSensorReadID, QStringLiteral("位置编号"), false);
    if (!position)
        return;

    // The position moves on only for a request that goes out.
    if (m_ctx.link.isGuarding()) {
        m_ctx.link.view().setStateText(kvlink::kGuardBusyText);
        return;
    }
    m_sentPosition = *position;
    m_ctx.link.SendRequest(kv::readInFrame(*address, *channel, *position), kv::kReadInReplyLength,
                           kv::kReadInReplyLength, kv::kReadInReplyLength);

    // Positions run 1 .. SensorsPerChannel and start again, so the next
    // click reads the next sensor in.
    const double value = kv::parseNumber(utf8(c.txtSensorReadID)).value_or(0.0);
    c.txtSensorReadID->setText(value < m_ctx.state.SensorsPerChannel ? numberText(value + 1)
                                                                     : QStringLiteral("1"));
}

void ReadInCommands::onReadInReply(const QByteArray& reply)
{
    Controls& c = m_ctx.c;
    const kv::ByteView bytes = view(reply);
    // A reply cut short has no whole serial number: it counts as not
    // recognised, and whatever part of the number came is shown.
    const bool complete = bytes.size() >= std::size_t(kSnFirst + kSnBytes);
    const kv::ByteView sn =
        bytes.size() > std::size_t(kSnFirst)
            ? bytes.subspan(kSnFirst, std::min<std::size_t>(kSnBytes, bytes.size() - kSnFirst))
            : kv::ByteView{};
    // A reply that fails its check says nothing about the sensor.
    const std::string fault = kv::snReplyFault(bytes);
    const bool recognised = complete && fault.empty() && sn[0] == 0x28;

    const QString position =
        m_sentPosition ? QString::fromStdString(kv::format00(static_cast<long long>(*m_sentPosition)))
                       : format00(c.txtSensorReadID);
    const QString result = recognised ? QStringLiteral("识别  [成功]") : QStringLiteral("识别  [失败]");
    QStringList lines{header(c.txtObjStationID),
                      QStringLiteral("通道 ") + format00(c.txtObjChnid) + QStringLiteral(" 编号") + position +
                          QStringLiteral(" ->序列号：") + result,
                      QLatin1Char('"') + QString::fromStdString(kv::snText(sn)) + QLatin1Char('"')};
    if (complete && !fault.empty())
        lines << faultLine(fault);
    writeReport(c.txtSn, lines);
    c.txtSn->setSelColor(recognised ? kBlue : kRed);
}

void ReadInCommands::cmdAutoSearch_Click()
{
    Controls& c = m_ctx.c;
    prepare(kSearchKind);

    if (kv::floorNumber(utf8(c.txtSearchChannel)) == 0) {
        m_ctx.dialogs.message(kChannelPrompt, kMsgOk);
        return;
    }
    const auto address = byteFrom(c.txtSearchAdd, QStringLiteral("地址"), true);
    if (!address)
        return;
    const auto first = byteFrom(c.txtSearchChannel, QStringLiteral("通道号"), true);
    if (!first)
        return;
    // -0.5 passes the integer-part check but rounds to channel 0, which no module has.
    if (*first == 0) {
        m_ctx.dialogs.message(kChannelPrompt, kMsgOk);
        return;
    }
    const auto channels = byteFrom(c.txtSearchNum, QStringLiteral("通道数"), true);
    if (!channels)
        return;

    m_sentFirstChannel = *first;
    m_sentChannels = *channels;
    const int length = kv::searchReplyLength(*channels);
    m_ctx.link.SendRequest(kv::searchFrame(*address, *first, *channels), length, length, length,
                           kvlink::Link::SendOptions{.trailingZero = true});
}

void ReadInCommands::onSearchReply(const QByteArray& reply)
{
    Controls& c = m_ctx.c;
    const kv::ByteView bytes = view(reply);
    // The boxes are read again now; should they no longer hold numbers, the
    // lines follow what was asked for.
    const double first = kv::parseNumber(utf8(c.txtSearchChannel)).value_or(m_sentFirstChannel);
    const double channels = kv::parseNumber(utf8(c.txtSearchNum)).value_or(m_sentChannels);
    // Only counts that arrived are shown: the last two bytes are the CRC.
    const std::size_t counts =
        bytes.size() > std::size_t(kCountFirst + kCrcBytes) ? bytes.size() - kCountFirst - kCrcBytes : 0;

    QStringList lines{header(c.txtSearchAdd)};
    for (std::size_t i = 0; double(i) <= channels - 1 && i < counts; ++i) {
        lines << QStringLiteral("通道") + numberText(first + double(i)) +
                     QStringLiteral(" 发现传感器个数为：") +
                     QString::fromStdString(kv::format00(static_cast<long long>(bytes[kCountFirst + i])));
    }
    // Counts from a corrupted reply are shown as they came, in red and marked.
    const std::string fault = kv::snReplyFault(bytes);
    if (!fault.empty())
        lines << faultLine(fault);
    writeReport(c.txtSn, lines);
    c.txtSn->setSelColor(fault.empty() ? kBlue : kRed);
    c.txtSn->setSelBold(false);
}

} // namespace kvwin
