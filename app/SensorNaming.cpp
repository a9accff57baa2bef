#include "app/SensorNaming.h"

#include "sensors/SensorNamesFile.h"

#include <QDir>
#include <QFileInfo>

namespace kvwin
{

QString SensorNaming::name(int address, int channel, int position)
{
    return QString::fromStdString(table(address).name(channel, position));
}

const kv::SensorNames& SensorNaming::table(int address)
{
    File& f = m_files[address];
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - f.checkedAt >= 1000) {
        f.checkedAt = now;
        const QFileInfo info(QDir(m_dir).filePath(QString::fromStdString(kv::sensorNamesFileName(address))));
        const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
        const qint64 size = info.exists() ? info.size() : -1;
        if (modified != f.modified || size != f.size) {
            f.modified = modified;
            f.size = size;
            // A file that cannot be read names nothing; the pages that edit it say why.
            const kvlink::SensorNamesLoad load =
                size >= 0 ? kvlink::loadSensorNamesFile(info.filePath()) : kvlink::SensorNamesLoad{};
            f.names = load.error.isEmpty() ? load.names : kv::SensorNames();
        }
    }
    return f.names;
}

} // namespace kvwin
