#pragma once
// Times as the commissioning record writes them, for the window and kv7200 alike.
#include <QString>

namespace kvlink
{

// Now, local time: "2026-12-14 10:05:01".
[[nodiscard]] QString recordNowText();
// The local time zone every time of the record is in: "UTC+08:00（CST）".
[[nodiscard]] QString recordTimeZoneText();

} // namespace kvlink
