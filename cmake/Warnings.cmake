# Project-wide warning set, applied to our own targets only.
add_library(qw_warnings INTERFACE)
target_compile_options(qw_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
  -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
if(QW_WERROR)
  target_compile_options(qw_warnings INTERFACE -Werror)
endif()
# GCC 12 reports impossible overlaps inside libstdc++'s own string copies once
# they are inlined at -O2 and above (GCC bug 105651, fixed in GCC 13), and
# "may be used uninitialized" for strings held in a std::variant that is built
# inside an initializer list: warnings about the standard library's code, not
# ours, that would fail a Release build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(qw_warnings INTERFACE -Wno-restrict -Wno-maybe-uninitialized)
endif()
