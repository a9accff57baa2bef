target_sources(kvcore PRIVATE plant/PlantText.cpp plant/PlantArgs.cpp)
target_sources(kvcore PRIVATE plant/AlarmText.cpp)
