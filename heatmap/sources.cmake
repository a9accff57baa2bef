# The page "温度分布": the picture's data, scale and layout are plain C++; the drawn view, what a
# screen reader finds in it and the page are window code.
target_sources(kvcore PRIVATE heatmap/HeatMapData.cpp)
target_sources(kvwindow PRIVATE heatmap/HeatMapView.cpp heatmap/HeatMapAccessible.cpp heatmap/HeatMapPage.cpp)
