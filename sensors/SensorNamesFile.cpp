#include "sensors/SensorNamesFile.h"

#include "settings/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kvlink
{

SensorNamesLoad loadSensorNamesFile(const QString& path)
{
    SensorNamesLoad out;
    const QString shown = QDir::toNativeSeparators(path);
    QFile f(path);
    if (!f.exists()) {
        out.missing = true;
        out.error = QStringLiteral("名称文件%1不存在").arg(shown);
        return out;
    }
    // A FIFO or a device may never end; a directory is no table.
    if (!QFileInfo(path).isFile()) {
        out.error = QStringLiteral("名称文件%1不是普通文件").arg(shown);
        return out;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("无法打开名称文件%1：%2").arg(shown, f.errorString());
        return out;
    }
    // One byte more than allowed, so a file that is too large is seen as such.
    const QByteArray data = f.read(qint64(kv::SensorNames::kMaxFileBytes) + 1);
    if (f.error() != QFileDevice::NoError) {
        out.error = QStringLiteral("无法读取名称文件%1：%2").arg(shown, f.errorString());
        return out;
    }
    kv::SensorNamesRead read =
        kv::readSensorNames(std::string_view(data.constData(), std::size_t(data.size())));
    if (!read.error.empty()) {
        out.error = QStringLiteral("名称文件%1：%2").arg(shown, QString::fromStdString(read.error));
        return out;
    }
    out.names = std::move(read.names);
    return out;
}

QString saveSensorNamesFile(const QString& path, const kv::SensorNames& names)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        return QStringLiteral("无法建立文件夹%1").arg(QDir::toNativeSeparators(dir));
    std::string problem;
    const auto bytes = names.fileBytes(problem);
    if (!bytes)
        return QStringLiteral("名称文件%1未保存：%2").arg(shown, QString::fromStdString(problem));
    const std::string& text = *bytes;
    QString why;
    if (!kvlink::saveWholeFile(path, QByteArrayView(text.data(), qsizetype(text.size())), &why))
        return QStringLiteral("无法写入名称文件%1：%2").arg(shown, why);
    return {};
}

QString sensorNameTip(const kv::SensorNames& names, int channel, int position)
{
    const std::string name = names.name(channel, position);
    if (name.empty())
        return {};
    return QStringLiteral("通道%1 位置%2：%3").arg(channel).arg(position).arg(QString::fromStdString(name));
}

} // namespace kvlink
