# The library under a flood of events: CPU, the pool's share, system calls per
# persisted line and EventTrack's tail in a burst, each beside its floor.
add_executable(bench_flood ${CMAKE_CURRENT_LIST_DIR}/FloodBench.cpp)
target_link_libraries(bench_flood PRIVATE quenwick_core benchmark::benchmark qw_warnings)
