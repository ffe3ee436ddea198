#!/usr/bin/env bash
# Runs a selection of a build's tests with CTest once, and fails when any of
# them fails: a failure is never retried into a pass. A selection that holds
# no test fails too, so that a run never passes on nothing. The one exception
# to the single try is a test named with --retry (scripts/test.sh keeps that
# list): when it fails it runs again, up to three tries in all; if a later
# try passes, the run goes on and prints
#     WARNING: <test> passed only on a retry
# which CI shows. No safety test may be named: a test that carries the CTest
# label "safety" (every rig test, the fault matrix, the shutdown, the ends of
# a test, the start refusals, the simulator courses; cmake/CorvaneTesting.cmake
# gives it) makes the run refuse the list.
#
# Usage: scripts/ctest-strict.sh <build folder> [--retry <test>]... [-- <ctest arguments>]
#        scripts/ctest-strict.sh --self-test [<ctest> <cmake> [<QtTest program> [<build folder>]]]
#
# The self-test plants tests in a throw-away CTest project (a test that fails
# once and then passes, one that always fails, safety tests of the rig and
# the course tier) and checks that the run fails on the planted failure
# unless the test is named, that a named one passes with its warning line,
# that naming a safety test of either tier is refused, that an empty
# selection fails, and that CTest's own retry arguments are refused. Given a
# QtTest program with data rows, it registers entries of it through
# scripts/test-entry.sh and checks that a misspelled row and an unknown
# function fail; given the project's build folder, that the screen tests of
# the safety rules are refused on the retry list.
set -euo pipefail

ctest_program=ctest

# The names of the tests that the selection holds, one a line.
test_names() {
    local build=$1
    shift
    (cd "$build" && "$ctest_program" -N "$@" 2>/dev/null) | sed -n 's/^ *Test *#[0-9]*: //p'
}

run_strict() {
    local build=$1
    shift
    local retry=() args=()
    while [ $# -gt 0 ]; do
        case $1 in
            --retry)
                retry+=("$2")
                shift 2
                ;;
            --)
                shift
                args=("$@")
                break
                ;;
            *)
                echo "ctest-strict: unknown argument $1" >&2
                return 2
                ;;
        esac
    done

    # CTest's own retries are refused: "--repeat until-pass:N" (or
    # after-timeout) runs a failed test again until it passes, and
    # "--rerun-failed" runs only what failed before; either turns a red test
    # green without a word.
    local arg next=""
    for arg in "${args[@]+"${args[@]}"}"; do
        case "$next$arg" in
            --repeat=until-pass* | --repeat=after-timeout* | --repeatuntil-pass* | \
                --repeatafter-timeout* | --rerun-failed | --repeat-until-pass*)
                echo "ctest-strict: $arg: a failed test is never run again until it passes" >&2
                return 2
                ;;
        esac
        next=""
        [ "$arg" = "--repeat" ] && next="--repeat"
    done

    # The safety tests are never retried: a name with the label "safety" in
    # the list is a fault of the list.
    local safety name refused=0
    safety=$(test_names "$build" -L '^safety$')
    for name in "${retry[@]+"${retry[@]}"}"; do
        if grep -qxF -- "$name" <<<"$safety"; then
            echo "ctest-strict: $name is a safety test (label \"safety\"); it is never retried" >&2
            refused=1
        fi
    done
    [ $refused -eq 0 ] || return 2

    local failed_log="$build/Testing/Temporary/LastTestsFailed.log"
    rm -f "$failed_log"
    # --no-tests=error: CTest itself passes a selection that names no test
    # ("No tests were found!!!", exit 0).
    if (cd "$build" && "$ctest_program" --output-on-failure --no-tests=error \
        "${args[@]+"${args[@]}"}"); then
        return 0
    fi
    if [ ! -s "$failed_log" ]; then
        echo "ctest-strict: CTest failed without naming a failed test" >&2
        return 1
    fi
    local failed=()
    mapfile -t failed < <(sed -n 's/^[0-9]*://p' "$failed_log")

    local status=0 retried_pass=()
    for name in "${failed[@]}"; do
        local listed=0 r
        for r in "${retry[@]+"${retry[@]}"}"; do
            [ "$r" = "$name" ] && listed=1
        done
        if [ $listed -eq 0 ]; then
            echo "FAILED: $name" >&2
            status=1
            continue
        fi
        local try passed=0
        for try in 2 3; do
            echo "ctest-strict: $name failed; try $try of 3 (it is on the retry list)"
            if (cd "$build" && "$ctest_program" --output-on-failure -R "^${name}\$"); then
                passed=1
                break
            fi
        done
        if [ $passed -eq 1 ]; then
            retried_pass+=("$name")
        else
            echo "FAILED: $name (three tries)" >&2
            status=1
        fi
    done
    for name in "${retried_pass[@]+"${retried_pass[@]}"}"; do
        echo "WARNING: $name passed only on a retry"
    done
    return $status
}

# ---- self-test ---------------------------------------------------------------

self_test() {
    local cmake_program=${2:-cmake} qtest_program=${3:-} real_build=${4:-}
    ctest_program=${1:-ctest}
    local work
    work=$(mktemp -d)
    trap 'rm -rf "$work"' RETURN
    # Each test is a shell line; "once" fails while its marker is missing and
    # leaves the marker, so it passes from its second try on.
    cat >"$work/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.16)
project(StrictRunPlanted NONE)
enable_testing()
add_test(NAME steady COMMAND sh -c "exit 0")
add_test(NAME once COMMAND sh -c "test -e once.tried || { touch once.tried; exit 1; }")
add_test(NAME always COMMAND sh -c "exit 1")
add_test(NAME safety COMMAND sh -c "exit 0")
set_tests_properties(safety PROPERTIES LABELS "rig;safety")
add_test(NAME coursesafety COMMAND sh -c "test -e coursesafety.tried || { touch coursesafety.tried; exit 1; }")
set_tests_properties(coursesafety PROPERTIES LABELS "course;safety")
PROJECT
    # Entries of a real QtTest program through the entry runner: one row as
    # it is, the same row misspelled, a function the program does not have.
    local entry_runner row_function="" row=""
    entry_runner="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/test-entry.sh"
    if [ -n "$qtest_program" ]; then
        # "-datatags" lists "<case> <function> <row>" for every row.
        read -r _ row_function row < <("$qtest_program" -datatags 2>/dev/null |
                                         awk 'NF >= 3 { print; exit }')
        if [ -z "$row" ]; then
            echo "NOT OK: $qtest_program lists no data row"
            return 1
        fi
        cat >>"$work/CMakeLists.txt" <<ENTRIES
add_test(NAME rowasis COMMAND bash "$entry_runner" "$qtest_program" "$row_function:$row")
add_test(NAME rowmisspelled COMMAND bash "$entry_runner" "$qtest_program" "$row_function:${row}x")
add_test(NAME nosuchfunction COMMAND bash "$entry_runner" "$qtest_program" "${row_function}x")
set_tests_properties(rowasis rowmisspelled nosuchfunction PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
ENTRIES
    fi
    "$cmake_program" -S "$work" -B "$work/build" >/dev/null

    local out failures=0
    check() { # what, expected status (0 or 1 for any failure), status, output, [wanted line]
        local ok=1
        if [ "$2" -eq 0 ] && [ "$3" -ne 0 ]; then ok=0; fi
        if [ "$2" -ne 0 ] && [ "$3" -eq 0 ]; then ok=0; fi
        if [ -n "${5:-}" ] && ! grep -qxF -- "$5" <<<"$4"; then ok=0; fi
        if [ $ok -eq 1 ]; then
            echo "ok: $1"
        else
            echo "NOT OK: $1 (status $3)"
            echo "$4" | sed 's/^/    /'
            failures=$((failures + 1))
        fi
    }
    local status
    plant() { rm -f "$work/build/once.tried" "$work/build/coursesafety.tried"; }

    plant
    status=0
    out=$(run_strict "$work/build" -- -R '^(steady|once)$' 2>&1) || status=$?
    check "a test that fails once fails the run" 1 $status "$out" "FAILED: once"

    plant
    status=0
    out=$(run_strict "$work/build" --retry once -- -R '^(steady|once)$' 2>&1) || status=$?
    check "a listed test that passes on its retry passes with a warning" 0 $status "$out" \
        "WARNING: once passed only on a retry"

    plant
    status=0
    out=$(run_strict "$work/build" --retry always -- -R '^(steady|always)$' 2>&1) || status=$?
    check "a listed test that fails three times fails the run" 1 $status "$out" \
        "FAILED: always (three tries)"

    status=0
    out=$(run_strict "$work/build" --retry safety -- -R '^steady$' 2>&1) || status=$?
    check "a rig test on the list is refused" 1 $status "$out"

    # A course-tier safety test that would pass on its second try: refused
    # before anything runs, not retried into a pass.
    plant
    status=0
    out=$(run_strict "$work/build" --retry coursesafety -- -R '^(steady|coursesafety)$' 2>&1) ||
        status=$?
    check "a course safety test on the list is refused" 1 $status "$out"

    status=0
    out=$(run_strict "$work/build" -- -R '^no_such_test$' 2>&1) || status=$?
    check "an empty selection fails" 1 $status "$out"

    status=0
    out=$(run_strict "$work/build" -- -L '^no_such_tier$' 2>&1) || status=$?
    check "an empty tier fails" 1 $status "$out"

    status=0
    out=$(run_strict "$work/build" -- -R '^(steady|safety)$' 2>&1) || status=$?
    check "passing tests pass" 0 $status "$out"

    # CTest's own retries in the arguments: refused before anything runs.
    local retry_arg
    for retry_arg in "--repeat until-pass:3" "--repeat=until-pass:2" "--repeat after-timeout:2" \
        "--rerun-failed"; do
        plant
        status=0
        # shellcheck disable=SC2086 # the argument and its value, two words
        out=$(run_strict "$work/build" -- -R '^(steady|once)$' $retry_arg 2>&1) || status=$?
        check "CTest's retry \"$retry_arg\" is refused" 1 $status "$out"
    done

    if [ -n "$qtest_program" ]; then
        status=0
        out=$(run_strict "$work/build" -- -R '^rowasis$' 2>&1) || status=$?
        check "an entry naming a real row ($row_function:$row) passes" 0 $status "$out"
        status=0
        out=$(run_strict "$work/build" -- -R '^rowmisspelled$' 2>&1) || status=$?
        check "an entry naming a misspelled row fails" 1 $status "$out" "FAILED: rowmisspelled"
        status=0
        out=$(run_strict "$work/build" -- -R '^nosuchfunction$' 2>&1) || status=$?
        check "an entry naming a function the program lacks fails" 1 $status "$out" \
            "FAILED: nosuchfunction"
    fi

    # The real build: the screen tests of what the screen says of HV carry
    # the label "safety", so naming one for a retry is refused.
    if [ -n "$real_build" ]; then
        local screen_test
        for screen_test in tst_labels tst_mainwindowstates tst_mainwindowstatus; do
            status=0
            out=$(run_strict "$real_build" --retry "$screen_test" -- -R '^no_such_test$' 2>&1) ||
                status=$?
            check "the screen test $screen_test on the retry list is refused" 1 $status "$out" \
                "ctest-strict: $screen_test is a safety test (label \"safety\"); it is never retried"
        done
    fi

    [ $failures -eq 0 ]
}

if [ "${1:-}" = "--self-test" ]; then
    shift
    self_test "$@"
    exit $?
fi
if [ $# -lt 1 ]; then
    echo "Usage: $0 <build folder> [--retry <test>]... [-- <ctest arguments>]" >&2
    exit 2
fi
run_strict "$@"
