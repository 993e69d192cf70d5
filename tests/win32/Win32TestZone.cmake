# Read by ctest after the discovered tests: the Windows tests run in the zone
# that PathsAndCultureWin32Test.cpp checks.
foreach(test IN LISTS win32_tests_TESTS)
  set_tests_properties("${test}" PROPERTIES ENVIRONMENT "TZ=Europe/Berlin")
endforeach()
