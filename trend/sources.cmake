# Trend data, its reduction to pixel columns and round axis ticks are plain C++; the chart panel, its
# plot (QCustomPlot) and its file source are window code.
target_sources(kvcore PRIVATE trend/TrendData.cpp trend/AxisTicks.cpp)
target_sources(kvwindow PRIVATE trend/TrendPanel.cpp trend/TrendPlot.cpp trend/TrendFile.cpp)
