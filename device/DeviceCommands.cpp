#include "device/DeviceCommands.h"

#include "acquisition/DoData.h"
#include "modbus/Frames.h"

namespace kvwin
{

namespace
{
constexpr int kAddressKind = kvlink::kindNumber(kvlink::RequestKind::Address);
// Only 6 bytes are awaited of the 7-byte reply: byte 3, the address, is in by then.
constexpr int kAddressRThreshold = 6;
} // namespace

DeviceCommands::DeviceCommands(WindowContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx)
{
    connect(m_ctx.c.cmdReadAdd, &QPushButton::clicked, this, &DeviceCommands::cmdReadAdd_Click);
    connect(m_ctx.c.cmdUseAddress, &QPushButton::clicked, this, &DeviceCommands::cmdUseAddress_Click);
    m_ctx.link.registerHandler(kAddressKind, [this](const QByteArray& reply) { onAddressReply(reply); });
}

void DeviceCommands::cmdReadAdd_Click()
{
    Controls& c = m_ctx.c;
    c.Timer7->setEnabled(false);
    c.Timer2->setEnabled(false);
    c.txtState->clear();
    MarkValuesStale(c, m_ctx.state, 1, false);
    m_ctx.state.link.RequestKind = kAddressKind;
    m_ctx.state.link.CommandText.clear();
    m_ctx.link.SendRequest(kv::addressQueryFrame(), kv::kAddressReplyLength, kv::kAddressReplyLength,
                           kAddressRThreshold);
}

void DeviceCommands::onAddressReply(const QByteArray& reply)
{
    // Anything but the query's own function code carries no address; a reply
    // too short to hold byte 3 neither.
    if (reply.size() < 4 || quint8(reply[1]) != kv::kFnAddress)
        return;
    const QString address = QString::number(quint8(reply[3]));
    Controls& c = m_ctx.c;
    c.txtCurrentAdd->setText(address);
    c.txtStationID->setText(address);
    c.txtObjStationID->setText(address);
    c.txtSta->setText(address);

    // Only an address a module can be asked at (1..250) is offered for the rest.
    const int found = quint8(reply[3]);
    m_found = found >= 1 && found <= 250 ? found : 0;
    c.cmdUseAddress->setEnabled(m_found != 0);
    c.cmdUseAddress->setText(m_found != 0 ? QStringLiteral("全部使用地址%1").arg(m_found)
                                          : QStringLiteral("全部使用此地址"));
    c.cmdUseAddress->setToolTip(
        m_found != 0
            ? QStringLiteral("地址%1也用于“自动搜索”、“批量导入序列号到设备”和“现场调试”").arg(m_found)
            : QString());
}

void DeviceCommands::cmdUseAddress_Click()
{
    if (m_found == 0)
        return;
    Controls& c = m_ctx.c;
    const QString address = QString::number(m_found);
    c.txtSearchAdd->setText(address);
    c.txtInputAddid->setText(address);
    emit addressForEveryPage(m_found);
    m_ctx.link.view().setStateText(
        QStringLiteral("地址%1已用于“数据查询”、“传感器操作”的各项命令和“现场调试”").arg(m_found));
}

} // namespace kvwin
