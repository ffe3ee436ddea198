# corvane_add_test(<name> SOURCES <files...> LIBS <targets...> [LABEL <tier>] [SAFETY])
#
# One QtTest program per unit, registered with CTest. Every test runs on the
# offscreen platform plugin, with its own temporary device root created by the
# test itself (see TestDeviceRoot), and fails on any sanitizer report.
#
# Leaks: tests/lsan.supp names Qt's libraries, and LeakSanitizer suppresses a
# leak when a suppressed name appears anywhere in the allocation's recorded
# stack. Qt's event loop and QtTest's invocation of the test functions sit
# below nearly every allocation of this project, so with full stacks the file
# would hide this project's leaks too. malloc_context_size=2 records only the
# allocator and its immediate caller: a leak is suppressed only when Qt's own
# code made the allocation. (The allocation stacks in AddressSanitizer reports
# are as short; rerun one test with ASAN_OPTIONS=malloc_context_size=30 to see
# more.) tests/support checks that a leak of this project still fails.
#
# Tiers (the CTest label; scripts/test.sh runs "unit" first and stops on a
# failure there, then the rest):
#   unit    one unit, no widgets, no HV-unit simulator: seconds each
#   gui     widgets on the offscreen platform
#   rig     threads of the device's core with the HV-unit simulator
#   course  the whole application, mostly in processes of its own
# Without LABEL a test linking a widget library is "gui", one linking the
# simulator "rig", any other "unit"; whole-application programs say "course".
#
# Safety programs carry the label "safety" beside their tier: every rig test
# (the device's core against the HV-unit simulator), and each other program
# that says SAFETY (the fault matrix, the shutdown, the ends of a test, the
# start refusals, the simulator courses); `ctest -L safety` lists them. A
# test registered with add_test() of its own (a row or column of such a
# program) lists "safety" in its LABELS.
set(CORVANE_TEST_TIERS unit gui rig course)
set(_corvane_gui_libs guitestsupport gui screens mainscreen_ui results_ui Qt5::Widgets)
set(CORVANE_LSAN_SUPPRESSIONS "${PROJECT_SOURCE_DIR}/tests/lsan.supp")
# Every entry of a test program runs through scripts/test-entry.sh, which
# fails an entry that ran no test function beyond initTestCase and
# cleanupTestCase (a misspelled or renamed function or row passes QtTest).
set(CORVANE_TEST_ENTRY "${PROJECT_SOURCE_DIR}/scripts/test-entry.sh")
set(CORVANE_ASAN_OPTIONS "detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:malloc_context_size=2")

function(corvane_add_test name)
    # ARGS: what the registered entry passes to the program (QtTest's
    # function:row selection, say); the program runs everything without.
    cmake_parse_arguments(ARG "SAFETY" "TIMEOUT;LABEL" "SOURCES;LIBS;ARGS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test testsupport ${ARG_LIBS})
    # A test program's own code drives the libraries (which keep the build's
    # optimisation): unoptimised, a sanitizer build of it takes a third less
    # time to compile.
    if(CORVANE_SANITIZE)
        target_compile_options(${name} PRIVATE -O0)
    endif()
    # Loading the precompiled header costs more than a test program's moc
    # collection (mostly empty) takes without it.
    corvane_use_pch(${name} test Qt5::Test ${ARG_LIBS} SKIP_MOCS)
    add_test(NAME ${name} COMMAND bash ${CORVANE_TEST_ENTRY} $<TARGET_FILE:${name}> ${ARG_ARGS})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    if(NOT ARG_LABEL)
        set(ARG_LABEL unit)
        if("hvunitsim" IN_LIST ARG_LIBS)
            set(ARG_LABEL rig)
        endif()
        foreach(_lib IN LISTS _corvane_gui_libs)
            if(_lib IN_LIST ARG_LIBS)
                set(ARG_LABEL gui)
            endif()
        endforeach()
    elseif(NOT ARG_LABEL IN_LIST CORVANE_TEST_TIERS)
        message(FATAL_ERROR "${name}: LABEL ${ARG_LABEL} is none of ${CORVANE_TEST_TIERS}")
    endif()
    set_property(GLOBAL APPEND PROPERTY CORVANE_TIER_PROGRAMS_${ARG_LABEL} ${name})
    set(_labels ${ARG_LABEL})
    if(ARG_SAFETY OR "hvunitsim" IN_LIST ARG_LIBS)
        list(APPEND _labels safety)
    endif()
    # Without timings of an earlier run (a fresh clone), CTest starts the
    # costliest first: the rigs and courses wait out the device's own times
    # for a minute or more, and started last they would be the run's tail.
    set(_cost 1)
    if(ARG_LABEL STREQUAL "rig" OR ARG_LABEL STREQUAL "course")
        set(_cost 40)
    elseif(ARG_LABEL STREQUAL "gui")
        set(_cost 5)
    endif()
    set_tests_properties(${name} PROPERTIES COST ${_cost})
    # QtTest's own bound of a test function (300 s unless set) is not kept
    # below the entry's: its watchdog thread, starved on a loaded machine,
    # may miss the end of one function and the start of the next, and then
    # counts several functions as one (a program of 400 s in all was ended
    # 15 s into a function). The entry's time-out bounds a hang either way.
    set(_function_ms 300000)
    if(ARG_TIMEOUT GREATER 300)
        math(EXPR _function_ms "${ARG_TIMEOUT} * 1000")
    endif()
    # A flush of a large backlog on a loaded machine may take longer than the
    # logger's bound for a hanging sink; tests that are about a hang set their
    # own, short bound.
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${_labels}"
        ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=${_function_ms};CORVANE_LOG_FLUSH_TIMEOUT_MS=60000;QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=${CORVANE_ASAN_OPTIONS};LSAN_OPTIONS=suppressions=${CORVANE_LSAN_SUPPRESSIONS}:print_suppressions=0;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1;CONSOLE_LOGGING=")
endfunction()

# corvane_add_test_entry(<entry> PROGRAM <name> [ARGS <args...>] [TIMEOUT <seconds>])
#
# A further entry of a test program registered above (one row, column or
# course of it, selected by ARGS), with the program's tier and safety
# labels, environment and cost; its own time-out when given.
function(corvane_add_test_entry entry)
    cmake_parse_arguments(ARG "" "PROGRAM;TIMEOUT" "ARGS" ${ARGN})
    if(NOT ARG_PROGRAM OR NOT TARGET ${ARG_PROGRAM})
        message(FATAL_ERROR "${entry}: PROGRAM must name a test program of corvane_add_test")
    endif()
    get_test_property(${ARG_PROGRAM} ENVIRONMENT _environment)
    get_test_property(${ARG_PROGRAM} LABELS _labels)
    get_test_property(${ARG_PROGRAM} TIMEOUT _timeout)
    get_test_property(${ARG_PROGRAM} COST _cost)
    if(ARG_TIMEOUT)
        set(_timeout ${ARG_TIMEOUT})
    endif()
    add_test(NAME ${entry}
             COMMAND bash ${CORVANE_TEST_ENTRY} $<TARGET_FILE:${ARG_PROGRAM}> ${ARG_ARGS})
    set_tests_properties(${entry} PROPERTIES
        TIMEOUT ${_timeout} LABELS "${_labels}" COST ${_cost} ENVIRONMENT "${_environment}")
endfunction()

# corvane_add_xcb_test(<name> [ARGS <args...>])
#
# A second entry, <name>_xcb, for a GUI test registered above: the same
# program on the xcb platform of an X server of its own (Xvfb, through
# xvfb-run), without a window manager, where windows are stacked and
# activated only on request. Skipped with a note when xvfb-run is missing.
find_program(CORVANE_XVFB_RUN xvfb-run)
function(corvane_add_xcb_test name)
    cmake_parse_arguments(ARG "" "" "ARGS" ${ARGN})
    if(NOT CORVANE_XVFB_RUN)
        message(STATUS "${name}_xcb left out: xvfb-run not found (Debian package xvfb)")
        return()
    endif()
    get_test_property(${name} ENVIRONMENT _environment)
    get_test_property(${name} LABELS _labels)
    get_test_property(${name} TIMEOUT _timeout)
    add_test(NAME ${name}_xcb COMMAND ${CORVANE_XVFB_RUN} -a -s "-screen 0 640x480x24"
             bash ${CORVANE_TEST_ENTRY} $<TARGET_FILE:${name}> ${ARG_ARGS})
    # xvfb-run -a takes the first display number without a lock file: two
    # started at once may both take it, so they take turns. The widgets draw
    # without OpenGL: with the GLX integration Qt loads the host's Mesa
    # driver, which leaks from a module it unloads again (a leak report the
    # suppressions cannot name).
    set_tests_properties(${name}_xcb PROPERTIES
        TIMEOUT ${_timeout} LABELS "${_labels}" RESOURCE_LOCK xvfb-run
        ENVIRONMENT "${_environment};CORVANE_TEST_PLATFORM=xcb;QT_XCB_GL_INTEGRATION=none")
endfunction()

# corvane_add_tier_targets()
#
# One build target per tier, tests-<tier> (tests-unit, tests-gui, tests-rig,
# tests-course), that builds the test programs the tier runs and what they
# depend on, so that a developer who runs one tier builds only that:
#   cmake --build build-test --target tests-unit && ctest -L '^unit$'
# Called once, after every test folder has been added.
function(corvane_add_tier_targets)
    foreach(tier IN LISTS CORVANE_TEST_TIERS)
        get_property(programs GLOBAL PROPERTY CORVANE_TIER_PROGRAMS_${tier})
        add_custom_target(tests-${tier})
        if(programs)
            add_dependencies(tests-${tier} ${programs})
        endif()
    endforeach()
endfunction()
