#include "serial/PortList.h"

#include "serial/PortResolver.h"

#ifdef Q_OS_WIN
#include <QSerialPortInfo>
#endif

namespace kvlink
{

QString portPresenceText(bool present, const QString& description, const QString& manufacturer)
{
    if (!present)
        return QStringLiteral("设备不存在");
    const QString what = description.trimmed();
    const QString maker = manufacturer.trimmed();
    // Windows' generic texts say nothing a user can tell adapters apart by.
    if (what.isEmpty())
        return QStringLiteral("设备存在");
    if (maker.isEmpty() || what.contains(maker, Qt::CaseInsensitive) || maker.startsWith(u'('))
        return what;
    return QStringLiteral("%1 [%2]").arg(what, maker);
}

PortSnapshot::PortSnapshot()
{
#ifdef Q_OS_WIN
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts())
        m_listed.insert(p.portName().toUpper(), Info{p.description(), p.manufacturer()});
#endif
}

bool PortSnapshot::exists(const QString& device) const
{
#ifdef Q_OS_WIN
    return !device.isEmpty() && m_listed.contains(device.toUpper());
#else
    return PortResolver::deviceExists(device);
#endif
}

QString PortSnapshot::describe(const QString& device) const
{
    const auto it = m_listed.constFind(device.toUpper());
    if (it == m_listed.constEnd())
        return portPresenceText(exists(device));
    return portPresenceText(true, it->description, it->manufacturer);
}

} // namespace kvlink
