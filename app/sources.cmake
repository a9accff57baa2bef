target_sources(kvwindow PRIVATE app/frmMain.cpp)
