# The traffic log is plain C++; its models and the page "通信监视" are window code.
target_sources(kvcore PRIVATE monitor/TrafficLog.cpp)
target_sources(kvwindow PRIVATE monitor/TrafficModel.cpp monitor/CountersModel.cpp monitor/MonitorPage.cpp)
# Full blocks of the traffic log are deflated.
find_package(ZLIB REQUIRED)
target_link_libraries(kvcore PRIVATE ZLIB::ZLIB)
