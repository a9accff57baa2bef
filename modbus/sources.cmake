target_sources(kvcore PRIVATE modbus/Crc.cpp modbus/Hex.cpp modbus/Frames.cpp modbus/ReplyCheck.cpp)
target_sources(kvlink PRIVATE modbus/Link.cpp)
