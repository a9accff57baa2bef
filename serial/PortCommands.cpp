#include "serial/PortCommands.h"

#include "common/NetTarget.h"
#include "serial/AdapterList.h"
#include "serial/PortList.h"
#include "serial/Rs485.h"
#include "settings/SettingsCommands.h"
#include "settings/SettingsFile.h"

#include <QBrush>
#include <QDir>

namespace kvwin
{

namespace
{
// The COMn entries lead the list; the adapters follow them.
constexpr int kPortEntries = kvlink::kPortListSize;

QString settingsText(int baud)
{
    return QStringLiteral("%1,N,8,1").arg(baud);
}
} // namespace

PortCommands::PortCommands(WindowContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx)
{
    auto& c = m_ctx.c;
    connect(c.cmdOpenComm, &QPushButton::clicked, this, &PortCommands::cmdOpenComm_Click);
    connect(c.cmdCloseComm, &QPushButton::clicked, this, &PortCommands::cmdCloseComm_Click);
    connect(c.cmdCom, &QPushButton::clicked, this, &PortCommands::cmdCom_Click);
    connect(c.Combo1, &VbCombo::Click, this, &PortCommands::Combo1_Click);
    connect(c.Combo1, &VbCombo::listShowing, this, &PortCommands::refreshPortList);
    m_adapters = std::make_unique<AdapterList>(*c.Combo1, kPortEntries, m_ctx.configDir, m_ctx.dialogs);
}

PortCommands::~PortCommands() = default;

void PortCommands::reloadPortMap()
{
    if (!m_ctx.port.portOpen())
        m_ctx.port.setResolver(kvlink::PortResolver(m_ctx.configDir));
}

void PortCommands::refreshPortList()
{
    auto* combo = m_ctx.c.Combo1;
    // What the next opening would take: ports.map as it is now.
    const kvlink::PortResolver resolver(m_ctx.configDir);
    m_adapters->refresh(resolver);
    const kvlink::PortSnapshot system;
    for (int i = 0; i < kPortEntries; ++i) {
        const QString device = resolver.device(i + 1);
        bool present = false;
        QString tip;
        if (kv::looksLikeNetTarget(device.toStdString())) {
            // Whether a server answers there is only known by connecting; a name that is none is said so.
            std::string why;
            const auto target = kv::parseNetTarget(device.toStdString(), &why);
            present = target.has_value();
            tip = QStringLiteral("%1 → %2（%3）")
                      .arg(combo->itemText(i), device,
                           target
                               ? QStringLiteral("网络：%1").arg(QString::fromStdString(target->description()))
                               : QStringLiteral("网络地址无效：%1").arg(QString::fromStdString(why)));
        } else {
            present = system.exists(device);
            tip = QStringLiteral("%1 → %2（%3）")
                      .arg(combo->itemText(i), QDir::toNativeSeparators(device), system.describe(device));
        }
        combo->setItemData(i, tip, Qt::ToolTipRole);
        combo->setItemData(i, tip, Qt::AccessibleDescriptionRole);
        combo->setItemData(i, present ? QVariant() : QVariant(QBrush(Qt::gray)), Qt::ForegroundRole);
    }
    const int selected = combo->listIndex();
    combo->setToolTip(selected >= 0 ? combo->itemData(selected, Qt::ToolTipRole).toString() : QString());
    // A device server in raw mode and a gateway drive the line at their own rate: the list does not reach it.
    QString rate;
    const QString device = selected >= 0 ? resolver.device(selected + 1) : QString();
    if (const auto target = kv::parseNetTarget(device.toStdString()); target && !target->setsLineRate())
        rate = QStringLiteral("%1（%2）按它自己设定的波特率驱动串口，这里选择的波特率不起作用")
                   .arg(target->kind == kv::NetTarget::Kind::ModbusTcp ? QStringLiteral("Modbus TCP网关")
                                                                       : QStringLiteral("串口服务器"),
                        device);
    m_ctx.c.Combo2->setToolTip(rate);
    m_ctx.c.Combo2->setAccessibleDescription(rate);
}

int PortCommands::portFromList() const
{
    return m_ctx.c.Combo1->listIndex() + 1;
}

int PortCommands::baudFromList() const
{
    const int i = m_ctx.c.Combo2->listIndex();
    return m_ctx.c.Combo2->list(i >= 0 ? i : 0).toInt();
}

void PortCommands::reportBusy()
{
    // Over the network "in use by another device" would mislead: say which host and port, and why.
    if (m_ctx.port.isNetwork()) {
        m_ctx.dialogs.message(m_ctx.port.errorString(), kMsgWarning, QStringLiteral("系统信息"));
        return;
    }
    m_ctx.dialogs.message(kPortBusyText, kMsgWarning, QStringLiteral("系统信息"));
}

PortCommands::Opened PortCommands::openPort()
{
    auto& port = m_ctx.port;
    auto& c = m_ctx.c;
    const QString device = port.deviceName();
    // A network port's gateway drives its own transceiver.
    if (c.cboRs485->currentIndex() > 0 && !kv::looksLikeNetTarget(device.toStdString())) {
        const kv::Rs485Mode mode{c.cboRs485->currentIndex() == 1, c.spnRs485Before->value(),
                                 c.spnRs485After->value()};
        const kv::Rs485Result r = kv::applyRs485(device, mode);
        // A device that cannot be opened at all is said by the opening itself.
        if (!r.reason.isEmpty() && !r.cannotOpen) {
            const QString name =
                QStringLiteral("COM%1（%2）").arg(port.commPort()).arg(QDir::toNativeSeparators(device));
            m_ctx.dialogs.message(
                (r.noMode ? QStringLiteral("%1的驱动不支持RS-485模式：%2。")
                          : QStringLiteral("%1无法设置RS-485模式：%2。"))
                        .arg(name, r.reason) +
                    QStringLiteral("没有收发器的方向控制，发出的命令到不了模块，端口未打开；"
                                   "USB-RS485转换器自行切换方向，请把“RS-485模式”选为“关闭”"),
                kMsgWarning, QStringLiteral("系统信息"));
            m_ctx.c.Picture2->bringToFront(kvlink::Lamp::NotConnected);
            return Opened::Rs485Refused;
        }
    }
    return port.open() ? Opened::Yes : Opened::Busy;
}

void PortCommands::prepareAtStartup()
{
    auto& s = m_ctx.state;
    auto& c = m_ctx.c;
    refreshPortList();
    // A number or rate the port refuses keeps the port's previous value.
    m_ctx.port.setCommPort(s.CommPortNumber);
    m_ctx.port.resetReceiveSide();
    if (!m_ctx.port.setSettings(settingsText(s.BaudRate)))
        m_ctx.dialogs.message(QStringLiteral("comm.set中保存的波特率%1无法用于串口，端口仍按%2波特打开；"
                                             "请在“串口设置”中选择波特率后点击“保存设置”")
                                  .arg(s.BaudRate)
                                  .arg(m_ctx.port.baudRate()),
                              kMsgWarning, QStringLiteral("系统信息"));

    for (int i = 0; i < c.Combo2->count(); ++i) {
        if (c.Combo2->list(i).toInt() == s.BaudRate) {
            c.Combo2->setListIndex(i);
            break;
        }
    }
    const QString wanted = QStringLiteral("COM%1").arg(s.CommPortNumber);
    for (int i = 0; i < c.Combo1->count(); ++i) {
        if (c.Combo1->list(i) == wanted) {
            c.Combo1->setListIndex(i); // raises Combo1_Click, which opens the port
            break;
        }
    }
}

void PortCommands::takePortAndRateFromLists()
{
    auto& port = m_ctx.port;
    auto& s = m_ctx.state;
    if (port.portOpen())
        port.close();
    reloadPortMap();
    // With no entry selected the number 0 is refused and the previous port stays.
    port.setCommPort(portFromList());
    s.CommPortNumber = qint16(port.commPort());
    s.BaudRate = baudFromList();
    port.setSettings(settingsText(s.BaudRate));
}

void PortCommands::cmdOpenComm_Click()
{
    auto& s = m_ctx.state;
    takePortAndRateFromLists();
    m_ctx.port.resetReceiveSide();
    const Opened opened = openPort();
    refreshPortList();
    if (opened != Opened::Yes) {
        if (opened == Opened::Busy)
            reportBusy();
        return;
    }
    s.CommReady = true;
}

void PortCommands::Combo1_Click()
{
    // An adapter picked: its COMn (mapped now if it had none) is selected, which opens it.
    if (const int index = m_ctx.c.Combo1->listIndex(); m_adapters->isAdapterEntry(index)) {
        QString said;
        const int n = m_adapters->choose(index, &said);
        if (n > 0) {
            m_ctx.c.Combo1->setListIndex(n - 1);
        } else {
            // Nothing mapped: the list shows the port as it was, which stays as it is.
            const int was = m_ctx.port.commPort();
            m_ctx.c.Combo1->setCurrentIndex(was >= 1 && was <= kPortEntries ? was - 1 : -1);
        }
        refreshPortList();
        if (n > 0)
            m_ctx.link.view().setStateText(said);
        return;
    }
    auto& port = m_ctx.port;
    if (port.portOpen())
        port.close();
    reloadPortMap();
    port.setCommPort(portFromList());
    const Opened opened = openPort();
    refreshPortList();
    if (opened != Opened::Yes) {
        if (opened == Opened::Busy)
            reportBusy();
        return;
    }
    OpenOnComm();
    m_ctx.state.CommReady = true;
}

void PortCommands::cmdCom_Click()
{
    auto& s = m_ctx.state;
    takePortAndRateFromLists();
    const Opened opened = openPort();
    refreshPortList();
    if (opened != Opened::Yes) {
        if (opened == Opened::Busy)
            reportBusy();
        return;
    }
    OpenOnComm();
    s.CommReady = true;

    const QString path = QDir(m_ctx.configDir).filePath(kCommFile);
    if (!writeSettingsFile(path, kv::commSettingsLine({s.CommPortNumber, s.BaudRate}))) {
        m_ctx.dialogs.message(
            QStringLiteral("串口设置保存失败：无法写入文件 %1").arg(QDir::toNativeSeparators(path)),
            kMsgWarning, QStringLiteral("系统信息"));
        return;
    }
    m_ctx.dialogs.message(QStringLiteral("串口设置保存成功"), kMsgOk, QStringLiteral("系统提示"));
}

void PortCommands::cmdCloseComm_Click()
{
    if (!m_ctx.port.portOpen())
        return;
    m_ctx.port.close();
    m_ctx.state.CommReady = false;
}

void PortCommands::OpenOnComm()
{
    m_ctx.port.setRThreshold(1);
}

} // namespace kvwin
