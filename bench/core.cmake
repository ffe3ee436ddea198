# Benchmarks of the core services.

# bench_crc: calcFileCrc32 throughput on a 16 MiB file.
add_executable(bench_crc bench_crc.cpp)
target_link_libraries(bench_crc PRIVATE core)

# bench_config: configuration store get and set latency, files of 200 and 2000 values.
add_executable(bench_config bench_config.cpp BenchConfigFile.h)
target_link_libraries(bench_config PRIVATE core)

# bench_logging: records per second into the trace file from 1 and 8 threads,
# instructions of one trace record and of a record no sink takes, memory of a
# burst.
add_executable(bench_logging bench_logging.cpp)
target_link_libraries(bench_logging PRIVATE core)

# bench_calibration: sections of a known cost (102 instructions per op) with
# lazy initialisation, a set-up in the section, ops on another thread and a
# paused step: scripts/bench.sh checks that it reads 102 for each.
add_executable(bench_calibration bench_calibration.cpp)
target_link_libraries(bench_calibration PRIVATE Qt5::Core)
