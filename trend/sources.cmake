# Trend data, its reduction to pixel columns and round axis ticks are plain C++; the chart panel is
# window code (QCustomPlot).
target_sources(kvcore PRIVATE trend/TrendData.cpp trend/AxisTicks.cpp)
target_sources(kvwindow PRIVATE trend/TrendPanel.cpp)
