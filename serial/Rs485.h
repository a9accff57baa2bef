#pragma once
// The kernel's RS-485 mode for an on-board UART with a transceiver (TIOCSRS485), shared by the
// collector's --rs485 and the window's "RS-485模式".
#include "plant/PlantArgs.h"

#include <QString>

namespace kv
{

// Set through a descriptor of its own before the port is opened: the driver keeps it for the
// port. Empty when set, else why not (in English, as the collector says it).
[[nodiscard]] QString setRs485(const QString& device, const Rs485Mode& mode);

// Why the driver refused, as the system says it (strerror); empty when set. `noMode` tells a
// driver without such a mode from another failure.
struct Rs485Result {
    QString reason;
    bool noMode = false;
    bool cannotOpen = false;
};
[[nodiscard]] Rs485Result applyRs485(const QString& device, const Rs485Mode& mode);

} // namespace kv
