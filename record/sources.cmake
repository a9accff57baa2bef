# The page "温度记录": recorder, readings table (window code; the CSV rows are in acquisition/ReadingCsv).
target_sources(kvwindow PRIVATE record/Recorder.cpp record/ReadingsModel.cpp record/RecordPage.cpp)
