# Benchmarks of the test control.
# bench_testdata: cost of one live sample plus one periodic record with 0,
# 30000 and 60000 records already stored (must stay flat up to and past the
# lists' caps). bench_statemachine: application events per second.
add_executable(bench_testdata testcontrol/bench_testdata.cpp)
target_link_libraries(bench_testdata PRIVATE testcontrol)

add_executable(bench_statemachine testcontrol/bench_statemachine.cpp)
target_link_libraries(bench_statemachine PRIVATE testcontrol)

# bench_datamodell: latency of "DMThread"'s event queue under a burst of 1000
# state words and 1000 events, and the cost of one setHVUnitState with and
# without an edge.
add_executable(bench_datamodell testcontrol/bench_datamodell.cpp)
target_link_libraries(bench_datamodell PRIVATE testcontrol)

# bench_testsequence: a running VLF test against the simulated HV unit (link,
# test sequence and data model, no screens): instructions per second of test
# time, one values tick with "U", "M" and "H", peak RSS with 60000 samples.
# Built on the test sequence's rig of the tests.
if(NOT TARGET hvunitsim)
    include(${PROJECT_SOURCE_DIR}/tests/support/hvunitsim.cmake)
endif()
add_executable(bench_testsequence testcontrol/bench_testsequence.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/TestDeviceRoot.cpp)
target_include_directories(bench_testsequence PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/testcontrol ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(bench_testsequence PRIVATE hvunitsim testcontrol benchwait)
