# Benchmarks of the application frame.

# bench_platform: corvane-platform started offscreen on a fresh device root,
# from the start of the process to its first painted main window, then from
# SIGTERM to its exit (and whether a thread reached its stop bound). Wall
# times only: the program runs in a process of its own, which callgrind does
# not follow.
add_executable(bench_platform frame/bench_platform.cpp)
target_compile_definitions(bench_platform PRIVATE
    CORVANE_PLATFORM_PROGRAM="$<TARGET_FILE:corvane-platform>")
find_package(Qt5 5.15 REQUIRED COMPONENTS Sql)
target_link_libraries(bench_platform PRIVATE core benchwait Qt5::Core Qt5::Sql)
add_dependencies(bench_platform corvane-platform)
