#pragma once
// The lock files QSerialPort keeps for a device (LCK..ttyUSB0): who holds
// one, and removing one nobody holds any more.
#include <QString>

namespace kvlink
{

// Who holds the device's lock, as "kv7200 (PID 1234)"; empty when nobody alive does.
[[nodiscard]] QString lockHolder(const QString& device);

// Removes the lock file QSerialPort keeps for the device when nobody holds it
// any more. Qt itself goes by the PID written in it and so, when that number
// now names another process of the same program (a killed run in one PID
// namespace, the next in another), waits 30 s. True when one was removed.
bool removeStaleLock(const QString& device);

} // namespace kvlink
