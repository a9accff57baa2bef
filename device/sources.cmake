target_sources(kvwindow PRIVATE device/DeviceCommands.cpp)
