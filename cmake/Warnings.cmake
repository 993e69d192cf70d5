# Project-wide warning set, applied to our own targets only.
add_library(qw_warnings INTERFACE)
target_compile_options(qw_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
  -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
if(QW_WERROR)
  target_compile_options(qw_warnings INTERFACE -Werror)
endif()
