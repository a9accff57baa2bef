# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads, as
# std::thread needs). Used by scripts/windows.sh for Qt, QCustomPlot and the project.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(KV_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KV_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KV_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KV_MINGW}-windres)
set(CMAKE_AR ${KV_MINGW}-gcc-ar-posix)
set(CMAKE_RANLIB ${KV_MINGW}-gcc-ranlib-posix)
# The cross Qt prefix is searched as well as the mingw sysroot.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KV_MINGW} ${KV_WIN_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Run cross-built programs (tests) under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine64)
