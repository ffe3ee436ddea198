# Benchmark of the HV-unit link against the simulated HV unit on a
# pseudo-terminal: exchanges per second, the share of the poll period one poll
# takes, poll-cadence jitter (each interval's distance from the 250 ms poll
# period) with and without a concurrent 100 ms "U" load, and
# the cost of a failed exchange for each fault kind.
if(NOT TARGET hvunitsim)
    include(${PROJECT_SOURCE_DIR}/tests/support/hvunitsim.cmake)
endif()
add_executable(bench_hvlink hvunit/bench_hvlink.cpp)
target_link_libraries(bench_hvlink PRIVATE hvunitsim benchwait)

# Throughput of an HV application image transfer (header, raw image, store
# wait) against the simulated HV unit.
add_executable(bench_hvtransfer hvunit/bench_hvtransfer.cpp)
target_link_libraries(bench_hvtransfer PRIVATE hvunitsim)

# Latency from a safety-circuit input change to the data model (50 ms poll,
# three equal samples) on a sysfs GPIO tree under a temporary device root.
add_executable(bench_safetycircuit hvunit/bench_safetycircuit.cpp)
target_link_libraries(bench_safetycircuit PRIVATE hvunit benchwait)
