target_sources(kvcore PRIVATE plant/PlantText.cpp)
