# The fuzz build (QW_BUILD_FUZZ=ON, clang only): every object, the library's
# included, carries libFuzzer's coverage instrumentation with AddressSanitizer
# and UndefinedBehaviorSanitizer; any undefined behaviour stops the run. The
# fuzz targets alone link libFuzzer's driver (see fuzz/CMakeLists.txt).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QW_BUILD_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++), not ${CMAKE_CXX_COMPILER_ID}")
endif()
if(NOT QW_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QW_BUILD_FUZZ brings its own sanitizers; leave QW_SANITIZE empty")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)
