target_sources(kvcore PRIVATE settings/SettingsFile.cpp settings/SettingsDir.cpp settings/WindowOptions.cpp)
target_sources(kvlink PRIVATE settings/DefaultSettingsDir.cpp settings/WholeFile.cpp)
target_sources(kvwindow PRIVATE settings/SettingsCommands.cpp)
# An installed program never writes its settings into its own bin directory.
include(GNUInstallDirs)
set_property(SOURCE settings/DefaultSettingsDir.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS KV_INSTALL_BINDIR="${CMAKE_INSTALL_FULL_BINDIR}")
