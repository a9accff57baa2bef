#pragma once
// The names file on disk: read bounded, written whole or not at all. The
// window and the command-line tool share it; the format is the core's.
#include "sensors/SensorNames.h"

#include <QString>

namespace kvlink
{

struct SensorNamesLoad {
    kv::SensorNames names;
    QString error;        // empty when read; a Chinese message naming the file (and line)
    bool missing = false; // the file does not exist (error says so too)
};

// Reads at most kMaxFileBytes (a larger file is refused before it is read whole).
[[nodiscard]] SensorNamesLoad loadSensorNamesFile(const QString& path);

// The tooltip of a named place, "通道3 位置12：3号仓 2号缆 5米"; empty when it has no name.
[[nodiscard]] QString sensorNameTip(const kv::SensorNames& names, int channel, int position);

// Writes the table through a temporary file and a rename; the error, or empty.
[[nodiscard]] QString saveSensorNamesFile(const QString& path, const kv::SensorNames& names);

} // namespace kvlink
