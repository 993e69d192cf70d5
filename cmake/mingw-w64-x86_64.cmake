# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which gives std::thread and std::mutex). Test programs run under Wine:
# ctest and gtest_discover_tests start every .exe through the emulator below.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# Windows 10 and later.
set(CMAKE_SYSTEM_VERSION 10.0)

set(QW_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QW_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QW_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QW_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${QW_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${QW_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "ranlib")

# Libraries and headers of the target come from the mingw-w64 tree only; the
# build machine's programs stay usable.
set(CMAKE_FIND_ROOT_PATH /usr/${QW_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs the programs the build makes (tests, test discovery). The 64-bit
# loader directly: the `wine` wrapper may look for a 32-bit one first.
find_program(QW_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QW_WINE})
endif()
