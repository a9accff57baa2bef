target_sources(kvtestsupport PRIVATE support/Placeholder.cpp)
target_include_directories(kvtestsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kvtestsupport PUBLIC kvwindow kvpty Qt6::Test)
