target_sources(kvtestsupport PRIVATE
  support/FakeModule.cpp
  support/RecordingDialogs.cpp
  support/WindowFixture.cpp)
target_include_directories(kvtestsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(kvtestsupport PUBLIC kvwindow kvpty Qt6::Test)
