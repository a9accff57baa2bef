target_sources(kvcore PRIVATE sensors/SnFormat.cpp)
