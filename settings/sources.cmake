target_sources(kvcore PRIVATE settings/SettingsFile.cpp)
target_sources(kvwindow PRIVATE settings/SettingsCommands.cpp)
