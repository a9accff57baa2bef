#include "ui/Twips.h"

#include <cmath>

namespace kvwin
{

namespace
{
double g_dpi = 96.0;
}

void setTwipsDpi(double logicalDpi)
{
    if (logicalDpi > 0)
        g_dpi = logicalDpi;
}

int tw(double twips)
{
    return static_cast<int>(std::lround(twips * g_dpi / 1440.0));
}

QRect twRect(double left, double top, double width, double height)
{
    // Right and bottom edges are rounded on their own, so neighbours that touch in twips touch in pixels.
    const int l = tw(left);
    const int t = tw(top);
    return QRect(l, t, tw(left + width) - l, tw(top + height) - t);
}

} // namespace kvwin
