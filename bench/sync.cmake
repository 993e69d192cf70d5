# A sync of a full 1 MiB event log against qwserver on loopback, beside the
# floor of its gzip and signature alone.
if(TARGET qw_test_support AND TARGET qwserver)
  add_executable(bench_sync ${CMAKE_CURRENT_LIST_DIR}/SyncBench.cpp)
  target_compile_definitions(bench_sync PRIVATE QWSERVER_BINARY="$<TARGET_FILE:qwserver>")
  target_link_libraries(bench_sync PRIVATE qw_test_support quenwick_core benchmark::benchmark qw_warnings)
  add_dependencies(bench_sync qwserver)
endif()
