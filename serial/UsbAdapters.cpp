#include "serial/UsbAdapters.h"

#include "common/BoundedFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace kvlink
{

namespace
{

QString dirFromEnv(const char* name, const char* fallback)
{
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

// udev writes blanks in names as '_' ("FT232R_USB_UART").
QString spaced(QString s)
{
    return s.replace(u'_', u' ').trimmed();
}

#ifndef Q_OS_WIN
// udev's database names a character device "c<major>:<minor>".
QString udevRecordOf(const QString& device)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(device).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return {};
    const QString path =
        QDir(dirFromEnv("KV_UDEV_DATA_DIR", "/run/udev/data"))
            .filePath(QStringLiteral("c%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev)));
    // A record is a few kilobytes; anything else is not one.
    const kv::BoundedRead file = kv::readBoundedFile(path.toStdString(), 64 * 1024);
    return file.ok() ? QString::fromStdString(file.text) : QString();
}
#endif

} // namespace

QString UsbAdapter::title() const
{
    QStringList parts;
    for (const QString& p : {vendor, model, serial})
        if (!p.isEmpty())
            parts << p;
    return parts.isEmpty() ? QFileInfo(byId).fileName() : parts.join(u' ');
}

QString UsbAdapter::details() const
{
    QStringList parts;
    if (!vendor.isEmpty())
        parts << QStringLiteral("厂商：%1").arg(vendor);
    if (!model.isEmpty())
        parts << QStringLiteral("型号：%1").arg(model);
    if (!serial.isEmpty())
        parts << QStringLiteral("序列号：%1").arg(serial);
    return parts.join(QStringLiteral("，"));
}

QString serialByIdDir()
{
    return dirFromEnv("KV_SERIAL_BY_ID_DIR", "/dev/serial/by-id");
}

void readUdevRecord(const QString& text, UsbAdapter& a)
{
    QString vendor, vendorDb, model, modelDb, serial;
    for (const QString& line : text.split(u'\n')) {
        if (!line.startsWith(QLatin1String("E:")))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QStringView key = QStringView(line).mid(2, eq - 2);
        const QString value = line.mid(eq + 1).trimmed();
        if (key == u"ID_VENDOR")
            vendor = spaced(value);
        else if (key == u"ID_VENDOR_FROM_DATABASE")
            vendorDb = value;
        else if (key == u"ID_MODEL")
            model = spaced(value);
        else if (key == u"ID_MODEL_FROM_DATABASE")
            modelDb = value;
        else if (key == u"ID_SERIAL_SHORT")
            serial = value;
    }
    // The adapter's own short names first: the database's are long company names.
    a.vendor = vendor.isEmpty() ? vendorDb : vendor;
    a.model = model.isEmpty() ? modelDb : model;
    a.serial = serial;
}

std::vector<UsbAdapter> listUsbAdapters()
{
    std::vector<UsbAdapter> out;
#ifndef Q_OS_WIN
    const QDir dir(serialByIdDir());
    for (const QFileInfo& link :
         dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!link.isSymLink() || !link.exists())
            continue; // a dangling link: its adapter is gone
        UsbAdapter a;
        a.byId = link.absoluteFilePath();
        a.device = link.canonicalFilePath();
        readUdevRecord(udevRecordOf(a.device), a);
        out.push_back(a);
    }
#endif
    return out;
}

int mappedPort(const PortResolver& resolver, const UsbAdapter& adapter)
{
    const auto& map = resolver.mapped();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (it.value() == adapter.byId)
            return it.key();
    // A line written by hand for the device it is now.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (!adapter.device.isEmpty() && QFileInfo(it.value()).canonicalFilePath() == adapter.device)
            return it.key();
    return 0;
}

int freePort(const PortResolver& resolver, int last)
{
    for (int n = 1; n <= last; ++n)
        if (!resolver.mapped().contains(n) && !PortResolver::deviceExists(resolver.device(n)))
            return n;
    for (int n = last; n >= 1; --n)
        if (!resolver.mapped().contains(n))
            return n;
    return 0;
}

QString withMapping(const QString& portsMap, int n, const UsbAdapter& adapter)
{
    QString text = portsMap;
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text += text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    const QString eol = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    // '#' starts a comment: none may sit inside the title.
    QString title = adapter.title();
    title.replace(u'#', u' ');
    text += QStringLiteral("# %1%2COM%3=%4%2").arg(title, eol).arg(n).arg(adapter.byId);
    return text;
}

} // namespace kvlink
