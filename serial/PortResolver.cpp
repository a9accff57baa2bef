#include "serial/PortResolver.h"

#include "serial/TextScan.h"

#include "common/BoundedFile.h"
#include <QDir>

#include <QFileInfo>

#include <optional>

#ifdef Q_OS_WIN
#include <QSerialPortInfo>
#include <algorithm>
#endif

namespace kvlink
{

namespace
{

// "COM4", "com 4" or "4" -> 4 (1 to 5 digits); nothing when the text is no port number.
std::optional<int> portNumberOf(const QString& name)
{
    TextScan scan(name);
    scan.skipBlanks();
    if (scan.take(u"com"))
        scan.skipBlanks();
    const std::optional<int> number = scan.number(5);
    scan.skipBlanks();
    if (!scan.atEnd())
        return std::nullopt;
    return number;
}

} // namespace

PortResolver::PortResolver(const QString& configDir)
{
    // Bounded and a regular file only: a ports.map that is a device or a FIFO must not hang the tool.
    const kv::BoundedRead file = kv::readBoundedFile(
        QDir(configDir).filePath(QString::fromUtf16(kPortsMapName)).toStdString(), kPortsMapLimit);
    if (!file.ok())
        return;
    readMap(QString::fromStdString(file.text));
}

void PortResolver::readMap(const QString& text)
{
    // Lines end in LF, CR LF or CR.
    for (QString line : QString(text).replace(u'\r', u'\n').split(u'\n')) {
        const qsizetype hash = line.indexOf(u'#');
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue; // not a mapping; a hand-edited file should not stop the tool
        const auto n = portNumberOf(line.left(eq));
        const QString device = line.mid(eq + 1).trimmed();
        if (n)
            map(*n, device); // a later line for the same port wins
    }
}

QString PortResolver::device(int n) const
{
    if (n < 1)
        return {};
    if (const auto it = m_map.constFind(n); it != m_map.constEnd())
        return it.value();
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(n);
#else
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
#endif
}

bool PortResolver::deviceExists(const QString& device)
{
    if (device.isEmpty())
        return false;
#ifdef Q_OS_WIN
    const auto ports = QSerialPortInfo::availablePorts();
    return std::any_of(ports.begin(), ports.end(), [&](const QSerialPortInfo& p) {
        return p.portName().compare(device, Qt::CaseInsensitive) == 0;
    });
#else
    return QFileInfo::exists(device);
#endif
}

QString PortResolver::deviceFor(const QString& name) const
{
    if (const auto n = portNumberOf(name))
        return device(*n); // empty for COM0
    return name.trimmed(); // a device path as given
}

} // namespace kvlink
