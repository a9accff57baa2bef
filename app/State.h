#pragma once
// The window's state record and the program-wide values. Everything else
// lives in the controls: each command reads its boxes afresh.
#include "modbus/Link.h"

#include <QString>
#include <vector>

namespace kvwin
{

// A list read returns at most 255 serial numbers (the count is one byte).
inline constexpr int kMaxListed = 255;
// An import counts up to 255 lines; entry 0 is never used.
inline constexpr int kMaxImported = 255;

struct FormState {
    // Window state.
    bool CommReady = false;
    qint16 SensorsPerChannel = 6;
    qint16 ChannelCount = 0;
    qint16 DeviceAddress = 0;
    std::vector<QString> SensorSnList = std::vector<QString>(kMaxListed);
    quint8 ReadAddress = 0;
    quint8 ReadFunction = 0;
    quint8 ReadStart = 0;
    quint8 ReadCount = 0;
    quint8 ReadChannel = 0;
    // RequestKind, ReplyLength, CommandText, and the program-wide CrcLow,
    // CrcHigh and ReplyThreshold: kept by the link.
    kvlink::LinkState link;

    // Program-wide values.
    qint16 CommPortNumber = 0;
    qint32 BaudRate = 0; // 115200 does not fit 16 bits
    qint16 ModuleCount = 0;
    qint16 ImportedSnCount = 0;
    std::vector<QString> ImportedSnList = std::vector<QString>(kMaxImported + 1);
};

} // namespace kvwin
