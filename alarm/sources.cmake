# The alarm rules, their engine and the group figures: pure core.
target_sources(kvcore PRIVATE alarm/AlarmRules.cpp alarm/AlarmEngine.cpp alarm/GroupStats.cpp
  alarm/ModuleRound.cpp alarm/AlarmLog.cpp alarm/DailySummary.cpp)
