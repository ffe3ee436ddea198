# Benchmarks of the system services.

# bench_database: message-log rows per second through the logging controller
# (and written directly, from 1 and 4 threads); clean-up with VACUUM of a
# database grown to 256 KB and to 1 MB of log rows.
add_executable(bench_database bench_database.cpp)
target_link_libraries(bench_database PRIVATE system benchwait)

# bench_statistics: latency of incrementStatistic for known and new counters,
# of setPerformanceIndicator, and counter throughput from 4 threads.
add_executable(bench_statistics bench_statistics.cpp)
target_link_libraries(bench_statistics PRIVATE system)
