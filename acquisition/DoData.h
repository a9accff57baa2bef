#pragma once
// Decoding a reading reply into the value boxes of one group, and marking a
// group's boxes stale before a command.
#include "app/Controls.h"
#include "app/State.h"

#include <QByteArray>

namespace kvwin
{

// inx: the reply; Channelid: unused (callers pass 1); Sno: the group 1..10
// (other values decode but show nothing); MaxLength: at most this many registers.
void DoData(Controls& c, const QByteArray& inx, quint8 Channelid, quint8 Sno, quint8 MaxLength);

// Boxes 0 .. SensorsPerChannel-1 of group `group` turn red, and empty when asked.
void MarkValuesStale(Controls& c, const FormState& s, int group, bool empty);

} // namespace kvwin
