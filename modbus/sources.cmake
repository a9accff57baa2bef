target_sources(kvcore PRIVATE modbus/Crc.cpp modbus/Hex.cpp modbus/Frames.cpp)
target_sources(kvlink PRIVATE modbus/Link.cpp)
