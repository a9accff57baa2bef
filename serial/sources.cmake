target_sources(kvlink PRIVATE serial/PortResolver.cpp serial/UsbAdapters.cpp serial/SerialPort.cpp serial/SerialTransport.cpp serial/NetTransport.cpp serial/LockFiles.cpp serial/LineStateFile.cpp serial/Rs485.cpp
  serial/Transport.h serial/TextScan.h)
# What the system says of each port (on Windows its own port list).
target_sources(kvlink PRIVATE serial/PortList.cpp)
target_sources(kvwindow PRIVATE serial/PortCommands.cpp serial/AdapterList.cpp)
