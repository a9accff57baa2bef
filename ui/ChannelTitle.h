#pragma once
// How a channel is headed where readings of one or several modules stand side
// by side: "通道3", or "地址2 通道3" once more than one address is shown.
#include <QString>

namespace kvwin
{

[[nodiscard]] inline QString channelTitle(int address, int channel, bool manyAddresses)
{
    return manyAddresses ? QStringLiteral("地址%1 通道%2").arg(address).arg(channel)
                         : QStringLiteral("通道%1").arg(channel);
}

} // namespace kvwin
