# Benchmarks of the device program, on the demonstration build (the emulator
# plays the HV unit).
# bench_vlfstartup: from the start of main to the main window's first paint
# in Idle (instructions, target 150 M; wall time), one start-up per run.
# bench_vlfdemo: the resident set after each of 20 short demonstration
# courses (should stay flat); one HVStateChanged in Idle with and without an
# edge (instructions per call).
foreach(_bench vlfstartup vlfdemo)
    add_executable(bench_${_bench} application/bench_${_bench}.cpp application/DemoBench.h)
    target_link_libraries(bench_${_bench} PRIVATE application)
    set_property(TARGET bench_${_bench} PROPERTY CORVANE_EMULATION_ON ON)
endforeach()

# bench_keydriven: the resident set and the count of widgets after each of 20
# short demonstration courses driven by the knob's keys (tests/application's
# operator helper), both should stay flat.
find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
add_executable(bench_keydriven application/bench_keydriven.cpp application/DemoBench.h
               ${CMAKE_SOURCE_DIR}/tests/application/KeyOperator.h)
target_include_directories(bench_keydriven PRIVATE ${CMAKE_SOURCE_DIR}/tests/application)
target_link_libraries(bench_keydriven PRIVATE application Qt5::Test)
set_property(TARGET bench_keydriven PROPERTY CORVANE_EMULATION_ON ON)
