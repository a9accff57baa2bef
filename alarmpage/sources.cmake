# The page "报警" (window code; the rules, engine and log are in alarm/).
target_sources(kvwindow PRIVATE alarmpage/AlarmPage.cpp alarmpage/AlarmModels.cpp)
