#pragma once
// Before anything is written to a channel's serial-number table, the table
// the module holds is saved: a timestamped file in the settings directory's
// backup/ folder, in the window's serial-number file format (so the window
// imports it and `kv7200 sn write` writes it back), whole or not at all.
#include "commission/WriteLog.h"
#include "modbus/Frames.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace kvlink
{

struct SnBackup {
    QString path;  // the file written
    QString error; // why none was written; empty on success
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

// <settingsDir>/backup/sn-addr<A>-ch<C>-<yyyyMMdd-HHmmss>.txt; "-2", "-3", ...
// before ".txt" when a backup of that second exists already.
[[nodiscard]] SnBackup backupSnTable(const QString& settingsDir, int address, int channel,
                                     const std::vector<kv::SerialNumber>& table,
                                     const QDateTime& when = QDateTime::currentDateTime());

// Appends one line to the module's write log <settingsDir>/writes-<A>.csv
// (its header first when the file is new), flushed before it returns; why not, or empty.
[[nodiscard]] QString appendWriteLog(const QString& settingsDir, int address, const kv::WriteLogLine& line);

// The write log's path, whether or not it exists.
[[nodiscard]] QString writeLogPath(const QString& settingsDir, int address);

} // namespace kvlink
