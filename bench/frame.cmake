# Benchmarks of the application frame.

# bench_platform: corvane-platform started offscreen on a fresh device root,
# from the start of the process to its first painted main window (targets
# 1.5 s), then from SIGTERM to its exit (target 1 s, no thread reaching its
# stop bound). Wall times only: the program runs in a process of its own,
# which callgrind does not follow.
add_executable(bench_platform frame/bench_platform.cpp)
target_compile_definitions(bench_platform PRIVATE
    CORVANE_PLATFORM_PROGRAM="$<TARGET_FILE:corvane-platform>")
target_link_libraries(bench_platform PRIVATE core Qt5::Core)
add_dependencies(bench_platform corvane-platform)
