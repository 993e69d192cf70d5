# bench_ingest: the server's time per 1 MiB upload, accepted and then parsed
# and stored, on SQLite and on a throw-away PostgreSQL cluster, beside the
# floors of a durable write of its bytes and of a bulk insert of its rows.
if(TARGET qwserver_core)
  find_package(PostgreSQL REQUIRED)
  add_executable(bench_ingest
    ${CMAKE_CURRENT_LIST_DIR}/IngestBench.cpp
    ${PROJECT_SOURCE_DIR}/tests/server/support/PostgresCluster.cpp)
  target_include_directories(bench_ingest PRIVATE ${PROJECT_SOURCE_DIR}/tests/server)
  target_link_libraries(bench_ingest PRIVATE
    qwserver_core qw_process_support PostgreSQL::PostgreSQL benchmark::benchmark qw_warnings)
endif()

# bench_reports: the reports on 10 million generated event lines, from the
# daily rollups and, for comparison, from the raw lines.
if(TARGET qwserver_core)
  add_executable(bench_reports ${CMAKE_CURRENT_LIST_DIR}/ReportBench.cpp)
  target_link_libraries(bench_reports PRIVATE qwserver_core benchmark::benchmark qw_warnings)
endif()
