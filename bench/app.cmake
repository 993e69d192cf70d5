# App::Start's cost on the host's thread and the library's memory, beside floors.
add_executable(bench_app ${CMAKE_CURRENT_LIST_DIR}/AppBench.cpp)
target_link_libraries(bench_app PRIVATE quenwick_core benchmark::benchmark benchmark::benchmark_main qw_warnings)
