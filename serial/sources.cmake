target_sources(kvlink PRIVATE serial/PortResolver.cpp serial/SerialPort.cpp)
