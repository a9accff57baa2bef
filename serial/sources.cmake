target_sources(kvlink PRIVATE serial/PortResolver.cpp serial/SerialPort.cpp serial/TextScan.h)
# What the system says of each port (on Windows its own port list).
target_sources(kvlink PRIVATE serial/PortList.cpp)
target_sources(kvwindow PRIVATE serial/PortCommands.cpp)
