target_sources(kvcore PRIVATE modbus/Crc.cpp modbus/Hex.cpp modbus/Frames.cpp modbus/ReplyCheck.cpp modbus/LineObserver.cpp
  modbus/LineCounters.cpp modbus/TrafficText.cpp modbus/LineGuard.cpp modbus/Mbap.cpp modbus/ExchangeBook.cpp)
target_sources(kvlink PRIVATE modbus/Link.cpp modbus/LineTap.cpp modbus/Master.cpp)
