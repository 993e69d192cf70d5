# The cost of EventTrack on the host's thread and the event log's persisted
# lines per second, each beside its floor measured in the same run.
add_executable(bench_eventlog ${CMAKE_CURRENT_LIST_DIR}/EventLogBench.cpp)
target_include_directories(bench_eventlog PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_eventlog PRIVATE quenwick_core benchmark::benchmark benchmark::benchmark_main qw_warnings)
