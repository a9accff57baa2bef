target_sources(kvcore PRIVATE acquisition/Decode.cpp)
target_sources(kvwindow PRIVATE acquisition/DoData.cpp acquisition/AcquisitionCommands.cpp)
