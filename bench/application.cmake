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
