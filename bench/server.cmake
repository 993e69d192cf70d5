# bench_server_load: a load generator that speaks the protocol to an in-process
# qwserver on loopback with concurrent clients (the tests' protocol client).
if(TARGET qwserver_core)
  find_package(PostgreSQL REQUIRED)
  add_executable(bench_server_load
    ${CMAKE_CURRENT_LIST_DIR}/ServerLoad.cpp
    ${PROJECT_SOURCE_DIR}/tests/server/support/PostgresCluster.cpp
    ${PROJECT_SOURCE_DIR}/tests/server/support/ProtocolClient.cpp)
  target_include_directories(bench_server_load PRIVATE ${PROJECT_SOURCE_DIR}/tests/server)
  target_link_libraries(bench_server_load PRIVATE
    qwserver_core qw_process_support PostgreSQL::PostgreSQL PkgConfig::CPPHTTPLIB OpenSSL::Crypto ZLIB::ZLIB benchmark::benchmark qw_warnings)
endif()
