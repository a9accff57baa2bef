target_sources(kvcore PRIVATE settings/SettingsFile.cpp)
