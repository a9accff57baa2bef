target_sources(kvcore PRIVATE acquisition/Decode.cpp acquisition/ReadingCsv.cpp)
target_sources(kvwindow PRIVATE acquisition/DoData.cpp acquisition/AcquisitionCommands.cpp
  acquisition/TakenReading.cpp acquisition/FailureNotes.cpp)
