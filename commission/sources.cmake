# Commissioning: findings, the health check, the serial-number comparison and
# the report's HTML and picture are pure core; the page "现场调试" is window code.
target_sources(kvcore PRIVATE commission/Finding.cpp commission/Check.cpp commission/SnDiff.cpp
  commission/HeatMap.cpp commission/Report.cpp)
