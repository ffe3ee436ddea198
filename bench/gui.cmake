# Benchmarks of the GUI toolkit.

# bench_gui: loading a 173 x 173 picture (uncached), fitting a text of one and
# three lines, and adding a message to an error list of 100 open rows.
add_executable(bench_gui bench_gui.cpp)
target_link_libraries(bench_gui PRIVATE gui)

# bench_livevalues: one chart sample with 0, 30000 and 60000 points held, one
# tan-delta point, a full repaint of two 60000-point curves and the bytes held
# per point, and the voltage bar and display at 10 Hz (repainted area, CPU).
add_executable(bench_livevalues bench_livevalues.cpp)
target_link_libraries(bench_livevalues PRIVATE gui)
