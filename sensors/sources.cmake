target_sources(kvcore PRIVATE sensors/SnFormat.cpp)
target_sources(kvwindow PRIVATE sensors/SensorCommands.cpp)
