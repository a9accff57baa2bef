target_sources(kvlink PRIVATE serial/PortResolver.cpp serial/SerialPort.cpp)
target_sources(kvwindow PRIVATE serial/PortCommands.cpp)
