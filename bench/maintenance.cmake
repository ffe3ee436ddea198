# Benchmarks of the maintenance managers.
# bench_maintenance: checkCrc of a 64 MiB image (MiB/s and the longest gap in
# the GUI thread's event handling), checking and unpacking a 64 MiB software
# archive (time and peak memory growth), and the system log report from
# 100000 message-log and 10000 service-log rows (time, peak memory, longest
# event gap); with valgrind installed, instructions per byte of the CRC and of
# the report encoding counted by callgrind.
add_executable(bench_maintenance maintenance/bench_maintenance.cpp)
target_link_libraries(bench_maintenance PRIVATE maintenance PkgConfig::LIBARCHIVE)
