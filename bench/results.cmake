# Benchmarks of the test results. bench_resultfile: capture, encode, safe write
# and verify of a 100-minute test and of the worst-case step-test file, what a
# listing reads of a file, and scanHistory of a day of 10000 100-minute files
# and of a large base; under callgrind each step is a section of its own.
add_executable(bench_resultfile results/bench_resultfile.cpp results/ResultsBenchSupport.h)
target_link_libraries(bench_resultfile PRIVATE results)

# bench_resultstore: copy-all of the history to the stick (1000 files of 500 KB
# by default): time and the longest gap between GUI events.
add_executable(bench_resultstore results/bench_resultstore.cpp)
target_link_libraries(bench_resultstore PRIVATE results)

# bench_tandeltamodels: one ValuesModel update and one SummaryModel updateTable
# (two finished phases from the settings database) with 0, 30000 and 60000
# periodic records stored: cost per update, which must stay flat.
add_executable(bench_tandeltamodels results/bench_tandeltamodels.cpp)
target_link_libraries(bench_tandeltamodels PRIVATE results)

# bench_history: the history side menu on the real result store, with result
# files of a 100-minute test as the device writes them (hard links of one): a
# day folder of 10000 of them opened until its first batch is shown; the menu
# shown over 2000 day folders, and going back up to a day at row 1500.
add_executable(bench_history results/bench_history.cpp)
target_link_libraries(bench_history PRIVATE results_ui)
