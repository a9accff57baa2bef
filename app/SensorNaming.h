#pragma once
// Sensor names for the pages that show sensors ("温度分布", the trend
// chart): each module's names file in the settings directory
// ("names-1.csv"), read when first needed and again once it changed on disk.
#include "sensors/SensorNames.h"

#include <QDateTime>
#include <QString>
#include <map>

namespace kvwin
{

class SensorNaming
{
  public:
    explicit SensorNaming(QString configDir) : m_dir(std::move(configDir)) {}

    // The name at a place of the module at `address`; empty when it has none.
    [[nodiscard]] QString name(int address, int channel, int position);
    // The module's whole table (names and groups).
    [[nodiscard]] const kv::SensorNames& table(int address);

  private:
    struct File {
        QDateTime modified;
        qint64 size = -1;
        qint64 checkedAt = 0; // ms; the disk is asked at most once a second
        kv::SensorNames names;
    };
    QString m_dir;
    std::map<int, File> m_files;
};

} // namespace kvwin
