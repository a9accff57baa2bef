#pragma once
// What a command group is handed: the state record, the controls, the link
// (send, wait, dispatch), the serial port, the dialogs and the settings
// directory.
#include "app/Controls.h"
#include "app/State.h"
#include "modbus/Link.h"
#include "serial/SerialPort.h"
#include "ui/Dialogs.h"

#include <QString>

namespace kvwin
{

struct WindowContext {
    FormState& state;
    Controls& c;
    kvlink::Link& link;
    kvlink::SerialPort& port;
    Dialogs& dialogs;
    QString configDir;
};

} // namespace kvwin
