target_sources(kvcore PRIVATE plant/PlantText.cpp plant/PlantArgs.cpp)
