# Benchmarks of the platform screens.
# bench_screens: the help (reading, language selection and page cutting of a
# file of 500 pages in 5 languages just below the 2 MB the device reads, a
# cached page, one knob step, a page of 500 small pictures, a page of 50
# drawings until all are drawn and Back to it), the configuration editor (a folder of 500
# values, an edit with the save of a 1 MB document) and the history model
# (first batch of 10000 entries, then fetching to the end while a table view
# scrolls).
add_executable(bench_screens screens/bench_screens.cpp)
target_link_libraries(bench_screens PRIVATE screens_ui)
# bench_wizard: loading and checking a 1 MB wizard file of 2000 steps, then
# next() over every step.
add_executable(bench_wizard screens/bench_wizard.cpp)
target_link_libraries(bench_wizard PRIVATE screens)
# bench_logviewer: the log viewer over 10000 message-log rows, to the first
# row listed and selected and to the last row, with a calibration loop that
# gives this machine's instructions per millisecond.
add_executable(bench_logviewer screens/bench_logviewer.cpp)
target_link_libraries(bench_logviewer PRIVATE screens_ui)
# bench_frame: the memory left by 10000 info messages raised and answered and
# by 10000 progress dialogs opened and closed, and the time from an arrow key
# to the shown side menu, first and later openings.
add_executable(bench_frame screens/bench_frame.cpp)
target_link_libraries(bench_frame PRIVATE screens_ui)
