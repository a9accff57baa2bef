#include "ui/GridGeometry.h"

#include <algorithm>

namespace kv
{

GridLayout computeGridLayout(const GridLayoutInput& in)
{
    GridLayout g;
    const int n = std::min(in.channels, 10);
    if (n > 0) {
        g.groupWidth = (in.frame3Width - 1000) / n;
        const double gap = 1000.0 / (n + 1);
        double left = gap;
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                left = left + g.groupWidth + gap;
            g.groupLefts.push_back(left);
        }
    }
    const int s = in.sensors;
    if (s < 1)
        return g;
    g.rowPitch = s >= kRowsPerColumn ? in.groupHeight / 21 : in.groupHeight / (s + 1);
    g.columns = (s - 1) / kRowsPerColumn + 1;
    // Boxes are spread over the width group 0 has after the layout (the
    // layout's own width when no group is shown).
    const double width = n > 0 ? g.groupWidth : in.frame3Width;
    g.cells.reserve(std::size_t(s - 1));
    for (int p = 1; p < s; ++p) {
        const int r = p % kRowsPerColumn;
        const int k = p / kRowsPerColumn;
        g.cells.push_back({k * (width / g.columns) + kFirstBoxLeft, r * g.rowPitch + g.rowPitch});
    }
    return g;
}

} // namespace kv
