#pragma once
// Where the display grid puts its group frames and value boxes, in twips.
// Plain arithmetic, kept apart from the widgets so it can be checked exactly.
#include <vector>

namespace kv
{

struct GridLayoutInput {
    int channels = 1;           // ChannelCount
    int sensors = 40;           // SensorsPerChannel
    double frame3Width = 15375; // width of Frame3
    double groupTop = 0;        // top of FrameShow(0)
    double groupHeight = 6315;  // height of FrameShow(0)
};

struct GridPlace {
    double left = 0;
    double top = 0;
};

struct GridLayout {
    double groupWidth = 0;          // each shown group
    std::vector<double> groupLefts; // one per shown group
    double rowPitch = 0;            // a
    int columns = 1;                // c
    // Position index p = 1 .. sensors-1 at entry p-1: value box place; its label sits 300 to the left.
    std::vector<GridPlace> cells;
};

// Channel counts above 10 are laid out as 10 (there are only ten groups);
// sensor counts below 1 give no cells.
[[nodiscard]] GridLayout computeGridLayout(const GridLayoutInput& in);

inline constexpr double kFirstBoxLeft = 420;
inline constexpr double kFirstLabelLeft = 120;
inline constexpr double kLabelOffset = 300;
inline constexpr int kRowsPerColumn = 20;

} // namespace kv
