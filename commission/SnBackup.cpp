#include "commission/SnBackup.h"

#include "settings/WholeFile.h"

#include "sensors/SnFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kvlink
{

SnBackup backupSnTable(const QString& settingsDir, int address, int channel,
                       const std::vector<kv::SerialNumber>& table, const QDateTime& when)
{
    SnBackup b;
    const QString dir = QDir(settingsDir).filePath(QStringLiteral("backup"));
    if (!QDir().mkpath(dir)) {
        b.error = QStringLiteral("无法建立备份文件夹%1").arg(QDir::toNativeSeparators(dir));
        return b;
    }
    const QString stem = QStringLiteral("sn-addr%1-ch%2-%3")
                             .arg(address)
                             .arg(channel)
                             .arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString path = QDir(dir).filePath(stem + QStringLiteral(".txt"));
    // Never over an earlier backup: two writes within a second keep both tables.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(dir).filePath(QStringLiteral("%1-%2.txt").arg(stem).arg(n));

    std::vector<std::string> entries;
    entries.reserve(table.size());
    for (const kv::SerialNumber& sn : table)
        entries.push_back(kv::snText(sn));
    const std::string text = kv::snFileText(static_cast<long long>(entries.size()), entries);
    QString why;
    if (!kvlink::saveWholeFile(path, QByteArrayView(text.data(), qsizetype(text.size())), &why)) {
        b.error = QStringLiteral("无法写入备份文件%1：%2").arg(QDir::toNativeSeparators(path), why);
        return b;
    }
    b.path = path;
    return b;
}

QString writeLogPath(const QString& settingsDir, int address)
{
    return QDir(settingsDir).filePath(QString::fromStdString(kv::writeLogFileName(address)));
}

QString appendWriteLog(const QString& settingsDir, int address, const kv::WriteLogLine& line)
{
    const QString path = writeLogPath(settingsDir, address);
    if (!QDir().mkpath(QFileInfo(path).path()))
        return QStringLiteral("无法建立文件夹%1").arg(QDir::toNativeSeparators(QFileInfo(path).path()));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return QStringLiteral("无法写入写入记录%1：%2").arg(QDir::toNativeSeparators(path), f.errorString());
    std::string text = f.size() == 0 ? kv::writeLogHeader() : std::string();
    text += kv::writeLogText(line);
    if (f.write(text.data(), qint64(text.size())) != qint64(text.size()) || !f.flush())
        return QStringLiteral("无法写入写入记录%1：%2").arg(QDir::toNativeSeparators(path), f.errorString());
    return {};
}

} // namespace kvlink
