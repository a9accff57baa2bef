target_sources(kvwindow PRIVATE app/frmMain.cpp app/SensorNaming.cpp)
