#pragma once
// A decoded reading reply as the one value type readings leave the
// acquisition in.
#include "acquisition/Reading.h"
#include "app/Controls.h"

#include <QByteArray>
#include <optional>

namespace kvwin
{

// The reading a reply of group `Sno` carries: address from the reply, first
// position from the row's "超始地址", at most maxCount registers. None for a
// reply too short to decode or a group that is no channel.
[[nodiscard]] std::optional<kv::ChannelReading> takenReading(const Controls& c, const QByteArray& reply,
                                                             int Sno, int maxCount);

} // namespace kvwin
