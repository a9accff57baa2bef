target_sources(kvcore PRIVATE sensors/SnFormat.cpp sensors/SensorNames.cpp sensors/PlanEdit.cpp)
# The names file read and written whole (QFile, QSaveFile):
target_sources(kvlink PRIVATE sensors/SensorNamesFile.cpp)
# List read, files and writing:
target_sources(kvwindow PRIVATE sensors/SensorCommands.cpp sensors/SnFileCommands.cpp sensors/SnWriteCommands.cpp)
# Read-in and search:
target_sources(kvwindow PRIVATE sensors/ReadInCommands.cpp)
set_property(SOURCE sensors/SnWriteCommands.cpp APPEND PROPERTY COMPILE_DEFINITIONS KV_VERSION="${PROJECT_VERSION}")
