#pragma once
// "温度分布" as a screen reader finds it: the picture is a table, a row per
// position and a column per channel, each cell named by its channel,
// position and value, its description what the hover shows.
namespace kvwin
{

// From now on HeatMapView answers a screen reader as that table.
void installHeatMapAccessible();

} // namespace kvwin
