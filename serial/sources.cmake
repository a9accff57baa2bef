target_sources(kvlink PRIVATE serial/PortResolver.cpp serial/SerialPort.cpp serial/SerialTransport.cpp serial/NetTransport.cpp serial/LockFiles.cpp
  serial/Transport.h serial/TextScan.h)
target_sources(kvwindow PRIVATE serial/PortCommands.cpp)
