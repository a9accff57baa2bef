#pragma once
// Colours the handlers name (black values, red stale ones, red notes) kept
// readable on a dark desktop: on a dark background a colour that would
// not stand out is lightened, keeping its hue, until it does. On a light
// background the colours stay exactly as named, as the module's users know them.
#include <QColor>

namespace kvwin
{

// WCAG's relative luminance, 0 (black) .. 1 (white).
[[nodiscard]] double luminance(const QColor& c);
// WCAG's contrast ratio, 1 .. 21.
[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);
[[nodiscard]] bool isDark(const QColor& background);
// `fg` itself on a light background or when it stands out (6:1, past the 4.5:1 asked of
// text); otherwise the least lightening of it that does.
[[nodiscard]] QColor readableOn(const QColor& fg, const QColor& background);
// The application palette's base (text boxes, tables) and window colours.
[[nodiscard]] QColor baseColor();

} // namespace kvwin
