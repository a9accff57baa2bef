#include "ui/Contrast.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace kvwin
{

namespace
{
double channel(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
constexpr double kTextContrast = 6.0;
} // namespace

double luminance(const QColor& c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isDark(const QColor& background)
{
    // Below the luminance where black and white text stand out equally.
    return luminance(background) < 0.18;
}

QColor readableOn(const QColor& fg, const QColor& background)
{
    if (!isDark(background) || contrastRatio(fg, background) >= kTextContrast)
        return fg;
    // Mixed towards white in small steps: red stays a red, black becomes a light grey.
    for (int step = 1; step <= 20; ++step) {
        const double t = step / 20.0;
        const QColor c = QColor::fromRgbF(float(fg.redF() + (1 - fg.redF()) * t),
                                          float(fg.greenF() + (1 - fg.greenF()) * t),
                                          float(fg.blueF() + (1 - fg.blueF()) * t));
        if (contrastRatio(c, background) >= kTextContrast)
            return c;
    }
    return Qt::white;
}

QColor baseColor()
{
    return QGuiApplication::palette().color(QPalette::Base);
}

} // namespace kvwin
