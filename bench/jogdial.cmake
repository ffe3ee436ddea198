# Benchmarks of the jog dial.

# bench_jogdial: one knob step in menu choice (tick and repaint of two
# wedges) with the area painted, 1000 PageUp posted at once (wheel paints
# per tick), one knob step of the value editor with its repaint, and building
# the dial on the frame's menu model.
add_executable(bench_jogdial jogdial/bench_jogdial.cpp)
target_link_libraries(bench_jogdial PRIVATE jogdial benchwait)
