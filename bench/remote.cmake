# Benchmarks of the remote-control layer.
# bench_nrpcodec: frame codec and parameter-set throughput in process (polled
# requests, update chunks, a test-settings set), in wall-clock time and, with
# valgrind installed, in instructions per item counted by callgrind.
add_executable(bench_nrpcodec remote/bench_nrpcodec.cpp)
target_link_libraries(bench_nrpcodec PRIVATE remote)

# bench_nrpserver: frames per second served over loopback, one at a time and
# pipelined, and the latency of STATE while a test runs (real server in its
# thread, real data model; the configuration stand-in comes from the tests).
add_executable(bench_nrpserver remote/bench_nrpserver.cpp)
target_include_directories(bench_nrpserver PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(bench_nrpserver PRIVATE remote benchwait)
