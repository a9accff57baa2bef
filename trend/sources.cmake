# Trend data and its reduction to pixel columns are plain C++; the chart panel is window code (Qt Charts).
target_sources(kvcore PRIVATE trend/TrendData.cpp)
target_sources(kvwindow PRIVATE trend/TrendPanel.cpp)
