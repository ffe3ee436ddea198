# Benchmarks of the device program, on the demonstration build (the emulator
# plays the HV unit).
# bench_vlfstartup: from the start of main to the main window's first paint
# in Idle (instructions; wall time), one start-up per run, on a configuration
# file of CORVANE_BENCH_CONFIG_VALUES values (scripts/bench.sh runs it at
# several).
# bench_vlfdemo: the resident set after each of 20 short demonstration
# courses (should stay flat); one HVStateChanged in Idle with and without an
# edge (instructions per call).
foreach(_bench vlfstartup vlfdemo)
    add_executable(bench_${_bench} application/bench_${_bench}.cpp application/DemoBench.h)
    target_link_libraries(bench_${_bench} PRIVATE application benchwait)
    set_property(TARGET bench_${_bench} PROPERTY CORVANE_EMULATION_ON ON)
endforeach()

# bench_vlfrunning_demo / _sim: running tests of several lengths with the main
# screen shown, instructions (callgrind) and CPU time of each running phase,
# the test time taken from the samples. Once with the emulator, once without
# it against the simulated HV unit on a pseudo-terminal.
if(NOT TARGET hvunitsim)
    include(${PROJECT_SOURCE_DIR}/tests/support/hvunitsim.cmake)
endif()
foreach(_variant demo sim)
    add_executable(bench_vlfrunning_${_variant} application/bench_vlfrunning.cpp
                   application/DemoBench.h)
    target_link_libraries(bench_vlfrunning_${_variant} PRIVATE application hvunitsim benchwait)
endforeach()
set_property(TARGET bench_vlfrunning_demo PROPERTY CORVANE_EMULATION_ON ON)
set_property(TARGET bench_vlfrunning_sim PROPERTY CORVANE_EMULATION_ON OFF)

# bench_vlfscreen: the demonstration device's main screen answering the
# operator: knob push on a set-up entry to the value editor shown and
# painted; one operating-mode change through the data model with the pages
# rebuilt, rebuildDeviceMenus, and both (instructions per operation).
add_executable(bench_vlfscreen application/bench_vlfscreen.cpp application/DemoBench.h)
target_link_libraries(bench_vlfscreen PRIVATE application benchwait)
set_property(TARGET bench_vlfscreen PROPERTY CORVANE_EMULATION_ON ON)

# bench_keydriven: the resident set and the count of widgets after each of 20
# short demonstration courses driven by the knob's keys (tests/application's
# operator helper), both should stay flat.
find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
add_executable(bench_keydriven application/bench_keydriven.cpp application/DemoBench.h
               ${PROJECT_SOURCE_DIR}/tests/application/KeyOperator.h)
target_include_directories(bench_keydriven PRIVATE ${PROJECT_SOURCE_DIR}/tests/application
                                                   ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(bench_keydriven PRIVATE application benchwait)
set_property(TARGET bench_keydriven PROPERTY CORVANE_EMULATION_ON ON)

# bench_faultmatrix: per cell of the fault matrix (every state of a test
# against every fault, tests/application/FaultMatrix.h), the time from the
# fault to the stop request the simulated HV unit hears (target 500 ms;
# the summary line says "ABOVE TARGET" when a cell misses it, exit status 0), each
# cell in a process of its own. The test-support helpers it shares with the
# fault-matrix test are built here when the tests are not.
if(NOT TARGET guitestsupport)
    add_library(benchtestsupport STATIC
        ${PROJECT_SOURCE_DIR}/tests/support/TestDeviceRoot.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/GuiTestSupport.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/TestFrame.cpp)
    target_include_directories(benchtestsupport PUBLIC ${PROJECT_SOURCE_DIR}/tests/support)
    target_link_libraries(benchtestsupport PUBLIC core gui Qt5::Test Qt5::Widgets)
    set(_faultmatrix_support benchtestsupport)
else()
    set(_faultmatrix_support guitestsupport)
endif()
add_executable(bench_faultmatrix application/bench_faultmatrix.cpp
               ${PROJECT_SOURCE_DIR}/tests/application/FaultMatrix.h)
target_include_directories(bench_faultmatrix PRIVATE ${PROJECT_SOURCE_DIR}/tests/application)
target_link_libraries(bench_faultmatrix PRIVATE application hvunitsim ${_faultmatrix_support}
                      Qt5::Test)
set_property(TARGET bench_faultmatrix PROPERTY CORVANE_EMULATION_ON OFF)
