# googletest for the Windows build, from Debian's source package (googletest,
# /usr/src/googletest), compiled with the cross compiler in a folder of its
# own. The targets get the names find_package(GTest) gives on Linux (newer
# googletest makes some of them itself).
set(QW_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "googletest's source (Debian package googletest)")
if(NOT EXISTS ${QW_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "googletest's source is missing (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${QW_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(name gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${name})
    add_library(GTest::${name} ALIAS ${name})
  endif()
endforeach()
