# Commissioning: findings, the health check, the serial-number comparison and
# the report's HTML and picture are pure core; the page "现场调试" is window code.
target_sources(kvcore PRIVATE commission/Finding.cpp commission/Check.cpp commission/SnDiff.cpp
  commission/HeatMap.cpp commission/Report.cpp commission/FindSensor.cpp commission/WriteLog.cpp)
# The serial-number backups before a write (QSaveFile), for the window and kv7200.
target_sources(kvlink PRIVATE commission/SnBackup.cpp commission/RecordTime.cpp)
# The report's PDF (Qt Gui): linked by the window, and loaded by kv7200 as the
# module kv7200-pdf, so the command-line tool itself never links Qt Gui.
add_library(kvreportpdf STATIC commission/ReportPdf.cpp)
target_link_libraries(kvreportpdf PUBLIC kvcore Qt6::Gui)
target_compile_options(kvreportpdf PRIVATE ${KV_WARNINGS})
target_link_libraries(kvwindow PUBLIC kvreportpdf)

add_library(kv7200-pdf MODULE commission/PdfModule.cpp commission/ReportPdf.cpp)
# Beside kv7200 in a build tree, where it looks first.
set_target_properties(kv7200-pdf PROPERTIES
  PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/cli
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
set_property(TARGET kvcore PROPERTY POSITION_INDEPENDENT_CODE ON)
target_link_libraries(kv7200-pdf PRIVATE kvcore Qt6::Gui)
target_compile_options(kv7200-pdf PRIVATE ${KV_WARNINGS})
target_compile_definitions(kv7200-pdf PRIVATE KV_VERSION="${PROJECT_VERSION}")
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE)
  target_link_options(kv7200-pdf PRIVATE -Wl,--exclude-libs,ALL)
endif()
# Installed with the window's package into the multiarch library directory's kv7200/
# (kv7200 looks there too): a private module of another package's own folder, and
# no ldconfig calls in the package for it.
include(GNUInstallDirs)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(KV_PDF_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/kv7200)
else()
  set(KV_PDF_LIBDIR ${CMAKE_INSTALL_LIBDIR}/kv7200)
endif()
# The page "现场调试" and the names on the grid (window code).
target_sources(kvwindow PRIVATE commission/WindowExchange.cpp commission/FindingsModel.cpp
  commission/SnDiffModel.cpp commission/NamesModel.cpp commission/CommissionPage.cpp commission/CommissionCheck.cpp
  commission/CommissionDiff.cpp commission/CommissionNames.cpp commission/GridNames.cpp)
set_property(SOURCE commission/CommissionCheck.cpp commission/CommissionDiff.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  KV_VERSION="${PROJECT_VERSION}")
