target_sources(kvlink PRIVATE serial/PortResolver.cpp serial/UsbAdapters.cpp serial/SerialPort.cpp serial/TextScan.h)
target_sources(kvwindow PRIVATE serial/PortCommands.cpp serial/AdapterList.cpp)
