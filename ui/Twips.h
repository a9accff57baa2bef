#pragma once
// Places and sizes are given in twips (1440 per inch). They become pixels
// through this one conversion at the screen's logical DPI, so the window
// keeps its proportions on HiDPI screens.
#include <QRect>

namespace kvwin
{

// Fixed once at start (main, or a test's fixture) from the primary screen.
void setTwipsDpi(double logicalDpi);
[[nodiscard]] int tw(double twips);
[[nodiscard]] QRect twRect(double left, double top, double width, double height);

} // namespace kvwin
