target_sources(kvcore PRIVATE common/NumText.cpp)
