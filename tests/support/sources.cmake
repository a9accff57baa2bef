target_sources(kvtestsupport PRIVATE
  support/AtspiSession.cpp
  support/FakeModule.cpp
  support/RecordingDialogs.cpp
  support/SimProcess.cpp
  support/WindowFixture.cpp)
target_include_directories(kvtestsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(kvtestsupport PUBLIC kvwindow kvpty kvsim Qt6::Test)
# The screen reader's side of the accessibility tests.
target_compile_definitions(kvtestsupport PRIVATE
  KV_ATSPI_PROBE="${CMAKE_CURRENT_SOURCE_DIR}/support/atspi_probe.py")
if(TARGET kv7200-sim)
  target_compile_definitions(kvtestsupport PRIVATE KV_SIM_PATH="$<TARGET_FILE:kv7200-sim>")
  add_dependencies(kvtestsupport kv7200-sim)
endif()
target_compile_definitions(kvtestsupport PRIVATE KV_TOOL_PATH="$<TARGET_FILE:kv7200-tool>")

# The kill -9 test's writer of the window's files (settings, serial-number files).
add_executable(kv7200-killwriter support/KillWriter.cpp)
target_link_libraries(kv7200-killwriter PRIVATE kvwindow)
target_compile_options(kv7200-killwriter PRIVATE ${KV_WARNINGS})

# A Modbus TCP gateway on Debian's libmodbus in front of the simulator (the network tests).
find_package(PkgConfig)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(LIBMODBUS IMPORTED_TARGET libmodbus)
endif()
if(LIBMODBUS_FOUND)
  add_executable(kv7200-test-gateway support/ModbusGateway.cpp)
  target_link_libraries(kv7200-test-gateway PRIVATE PkgConfig::LIBMODBUS)
  target_compile_options(kv7200-test-gateway PRIVATE ${KV_WARNINGS})
endif()
