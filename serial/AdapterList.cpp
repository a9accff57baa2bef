#include "serial/AdapterList.h"

#include "common/BoundedFile.h"
#include "settings/WholeFile.h"
#include "ui/VbCombo.h"

#include <QDir>
#include <QFileInfo>

namespace kvwin
{

AdapterList::AdapterList(VbCombo& combo, int ports, QString configDir, Dialogs& dialogs)
    : m_combo(combo), m_ports(ports), m_configDir(std::move(configDir)), m_dialogs(dialogs)
{
}

void AdapterList::refresh(const kvlink::PortResolver& resolver)
{
    while (m_combo.count() > m_ports)
        m_combo.removeItem(m_combo.count() - 1);
    m_adapters = kvlink::listUsbAdapters();
    for (const kvlink::UsbAdapter& a : m_adapters) {
        const int n = kvlink::mappedPort(resolver, a);
        const QString text = n > 0 ? QStringLiteral("COM%1：%2").arg(n).arg(a.title())
                                   : QStringLiteral("USB：%1").arg(a.title());
        m_combo.addItem(text);
        QString tip = QStringLiteral("%1 → %2").arg(a.byId, a.device);
        if (!a.details().isEmpty())
            tip += QStringLiteral("（%1）").arg(a.details());
        tip += n > 0 ? QStringLiteral("，已在ports.map中对应COM%1").arg(n)
                     : QStringLiteral("，选择后对应到一个空闲的COM号并写入ports.map");
        const int i = m_combo.count() - 1;
        m_combo.setItemData(i, tip, Qt::ToolTipRole);
        m_combo.setItemData(i, tip, Qt::AccessibleDescriptionRole);
    }
}

int AdapterList::choose(int index, QString* said)
{
    const std::size_t k = std::size_t(index - m_ports);
    if (index < m_ports || k >= m_adapters.size())
        return 0;
    const kvlink::UsbAdapter a = m_adapters[k];
    const QString path = QDir(m_configDir).filePath(QString::fromUtf16(kvlink::kPortsMapName));
    QString text;
    if (QFileInfo::exists(path)) {
        const kv::BoundedRead file = kv::readBoundedFile(path.toStdString(), kvlink::kPortsMapLimit);
        if (!file.ok()) {
            m_dialogs.message(
                QStringLiteral("无法读取%1，适配器未对应到COM号").arg(QDir::toNativeSeparators(path)),
                kMsgWarning, QStringLiteral("系统信息"));
            return 0;
        }
        text = QString::fromStdString(file.text);
    }
    kvlink::PortResolver resolver;
    resolver.readMap(text);
    if (const int n = kvlink::mappedPort(resolver, a)) {
        *said = QStringLiteral("%1 已对应COM%2").arg(a.title()).arg(n);
        return n;
    }
    const int n = kvlink::freePort(resolver, m_ports);
    if (n == 0) {
        m_dialogs.message(
            QStringLiteral("COM1至COM%1都已在ports.map中对应了设备，请先删去一行再选择适配器").arg(m_ports),
            kMsgWarning, QStringLiteral("系统信息"));
        return 0;
    }
    const QByteArray saved = kvlink::withMapping(text, n, a).toUtf8();
    QString error;
    QDir().mkpath(m_configDir);
    if (qsizetype(saved.size()) > qsizetype(kvlink::kPortsMapLimit) ||
        !kvlink::saveWholeFile(path, saved, &error)) {
        m_dialogs.message(
            QStringLiteral("无法写入%1，适配器未对应到COM号 %2").arg(QDir::toNativeSeparators(path), error),
            kMsgWarning, QStringLiteral("系统信息"));
        return 0;
    }
    *said = QStringLiteral("%1（%2）已对应COM%3，已写入ports.map").arg(a.title(), a.byId).arg(n);
    return n;
}

} // namespace kvwin
