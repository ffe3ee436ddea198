# Benchmarks of the remote-control layer.
# bench_nrpcodec: frame codec and parameter-set throughput in process (polled
# requests, update chunks, a test-settings set), in wall-clock time and, with
# valgrind installed, in instructions per item counted by callgrind.
add_executable(bench_nrpcodec remote/bench_nrpcodec.cpp)
target_link_libraries(bench_nrpcodec PRIVATE remote)
