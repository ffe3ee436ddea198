# Benchmarks of the GUI toolkit.

# bench_gui: loading a 173 x 173 picture (uncached), fitting a text of one and
# three lines, and adding a message to an error list of 100 open rows.
add_executable(bench_gui bench_gui.cpp)
target_link_libraries(bench_gui PRIVATE gui)
