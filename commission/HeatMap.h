#pragma once
// The picture of a whole module's temperatures for the commissioning report:
// one small square per sensor, channels one under the other, 40 positions to
// a line. Made as a list of shapes, so the HTML report writes it as SVG and
// the PDF paints the same shapes with Qt; a square's colour is never the
// only sign: status words and findings carry a symbol too.
#include "commission/Check.h"

#include <string>
#include <vector>

namespace kv
{

struct HeatRect {
    double x = 0, y = 0, w = 0, h = 0;
    std::string fill;   // "#RRGGBB"
    std::string stroke; // "#RRGGBB", empty for none
    double strokeWidth = 0;
    std::string symbol; // drawn in the middle: "×" 未接线, "?" 未识别, "!" a finding, "–" no reading
    std::string symbolColour;
    std::string title; // what the square stands for, for a tooltip or a screen reader
};

struct HeatText {
    double x = 0, y = 0; // baseline
    std::string text;
    double size = 10;
    enum Anchor { Start, Middle, End } anchor = Start;
};

// The module as a picture for the report: coloured cells and their labels.
struct HeatPicture {
    double width = 0, height = 0;
    std::vector<HeatRect> rects;
    std::vector<HeatText> texts;
    int minHundredths = 0, maxHundredths = 0; // the colour scale's ends (the last values' range)
};

// The last reading of every position; findings get a black frame and "!".
[[nodiscard]] HeatPicture moduleHeatMap(const ModuleSurvey& survey, const std::vector<Finding>& findings,
                                        const SensorNames& names);

// The colour of a temperature on the scale from lo to hi: dark blue, teal,
// green, yellow (a scale people with red-green colour blindness can read).
[[nodiscard]] std::string heatColour(int hundredths, int lo, int hi);

// A self-contained SVG element (no XML declaration), to be put inline in HTML.
[[nodiscard]] std::string heatMapSvg(const HeatPicture& map);

// Text as it may stand in HTML or XML content and attribute values.
[[nodiscard]] std::string xmlEscaped(std::string_view text);

} // namespace kv
