target_sources(kvcore PRIVATE acquisition/Decode.cpp)
