# The HV-unit simulator: a library for tests and benchmarks, and a small
# program that puts an HV unit on a pseudo-terminal below a device root.
# Included by tests/support and, when tests are not built, by the benchmarks.
add_library(hvunitsim STATIC
    ${CMAKE_CURRENT_LIST_DIR}/HVUnitSimulator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HVUnitSimulator.h
    ${CMAKE_CURRENT_LIST_DIR}/HVLinkFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/HVLinkModelStub.h
    ${CMAKE_CURRENT_LIST_DIR}/HVLinkResultText.h
    ${CMAKE_CURRENT_LIST_DIR}/HVWireAccess.h
)
target_include_directories(hvunitsim PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# The link fixture waits for its conditions through WaitFor.h (QtTest's event
# loop helpers), in the tests and in the benchmarks built on it.
find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
target_link_libraries(hvunitsim PUBLIC hvunit Qt5::Core Qt5::Test)

add_executable(hvunit_simulator ${CMAKE_CURRENT_LIST_DIR}/hvunit_simulator_main.cpp)
target_link_libraries(hvunit_simulator PRIVATE hvunitsim)
