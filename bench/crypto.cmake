# Signing, verification, encryption for the server, and a save and a load of a
# full client state file, each beside its floor.
add_executable(bench_crypto ${CMAKE_CURRENT_LIST_DIR}/crypto_bench.cpp)
target_link_libraries(bench_crypto PRIVATE quenwick_core OpenSSL::Crypto benchmark::benchmark qw_warnings)
