# A full machine description's collection, beside reading the processor list once.
add_executable(bench_sysinfo ${CMAKE_CURRENT_LIST_DIR}/SysInfoBench.cpp)
target_link_libraries(bench_sysinfo PRIVATE quenwick_core benchmark::benchmark benchmark::benchmark_main qw_warnings)
