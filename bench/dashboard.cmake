# bench_dashboard: each answer of the dashboard's API on 10M generated events.
if(TARGET qwserver_core)
  add_executable(bench_dashboard ${CMAKE_CURRENT_LIST_DIR}/DashboardBench.cpp)
  target_link_libraries(bench_dashboard PRIVATE qwserver_core benchmark::benchmark qw_warnings)
endif()
