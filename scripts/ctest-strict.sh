#!/usr/bin/env bash
# Runs a selection of a build's tests with CTest once, and fails when any of
# them fails: every test gets one try, and a failure is never run again. A
# selection that holds no test fails too, so that a run never passes on
# nothing. Only the arguments that choose what runs and how it is shown go
# to CTest (-R, -E, -L, -LE, -j, --timeout, --stop-on-failure, -V, -VV);
# any other one is refused before anything runs, so no option of CTest that
# runs a test again can turn a failure into a pass.
#
# Usage: scripts/ctest-strict.sh <build folder> [-- <ctest arguments>]
#        scripts/ctest-strict.sh --self-test [<ctest> <cmake> [<QtTest program> [<build folder>]]]
#
# The self-test plants tests in a throw-away CTest project (a test that fails
# once and then passes, one that always fails) and checks that the run fails
# on either, that an empty selection fails and that an argument outside the
# list is refused. Given a QtTest program with data rows, it registers
# entries of it through scripts/test-entry.sh and checks that a misspelled
# row and an unknown function fail; given the project's build folder, that
# the screen tests of the safety rules carry the label "safety".
set -euo pipefail

ctest_program=ctest

# The names of the tests that the selection holds, one a line.
test_names() {
    local build=$1
    shift
    (cd "$build" && "$ctest_program" -N "$@" 2>/dev/null) | sed -n 's/^ *Test *#[0-9]*: //p'
}

# Whether the CTest arguments are all of the allowed kinds: a selection
# (-R, -E, -L, -LE and their value), parallel jobs (-j N, -jN, --parallel N),
# a time-out (--timeout N), --stop-on-failure, and the output's detail.
allowed_arguments() {
    while [ $# -gt 0 ]; do
        case $1 in
            -R | -E | -L | -LE | -j | --parallel | --timeout)
                [ $# -ge 2 ] || return 1
                shift 2
                ;;
            -R?* | -E?* | -L?* | -j[0-9]* | --parallel=* | --timeout=* | --stop-on-failure | \
                -V | -VV | --verbose | --extra-verbose | --output-on-failure)
                shift
                ;;
            *)
                echo "ctest-strict: $1: only a selection, -j, --timeout, --stop-on-failure" \
                    "and the output's detail go to CTest" >&2
                return 1
                ;;
        esac
    done
}

run_strict() {
    local build=$1
    shift
    local args=()
    if [ $# -gt 0 ]; then
        if [ "$1" != "--" ]; then
            echo "ctest-strict: unknown argument $1" >&2
            return 2
        fi
        shift
        args=("$@")
    fi
    allowed_arguments "${args[@]+"${args[@]}"}" || return 2

    local failed_log="$build/Testing/Temporary/LastTestsFailed.log"
    rm -f "$failed_log"
    # --no-tests=error: CTest itself passes a selection that names no test
    # ("No tests were found!!!", exit 0).
    if (cd "$build" && "$ctest_program" --output-on-failure --no-tests=error \
        "${args[@]+"${args[@]}"}"); then
        return 0
    fi
    if [ -s "$failed_log" ]; then
        sed -n 's/^[0-9]*:/FAILED: /p' "$failed_log" >&2
    else
        echo "ctest-strict: CTest failed without naming a failed test" >&2
    fi
    return 1
}

# ---- self-test ---------------------------------------------------------------

self_test() {
    local cmake_program=${2:-cmake} qtest_program=${3:-} real_build=${4:-}
    ctest_program=${1:-ctest}
    local work
    work=$(mktemp -d)
    trap 'rm -rf "$work"' RETURN
    # Each test is a shell line; "once" fails while its marker is missing and
    # leaves the marker, so it would pass from a second try on.
    cat >"$work/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.16)
project(StrictRunPlanted NONE)
enable_testing()
add_test(NAME steady COMMAND sh -c "exit 0")
add_test(NAME once COMMAND sh -c "test -e once.tried || { touch once.tried; exit 1; }")
add_test(NAME always COMMAND sh -c "exit 1")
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
    plant() { rm -f "$work/build/once.tried"; }

    plant
    status=0
    out=$(run_strict "$work/build" -- -R '^(steady|once)$' 2>&1) || status=$?
    check "a test that fails once fails the run" 1 $status "$out" "FAILED: once"

    status=0
    out=$(run_strict "$work/build" -- -R '^(steady|always)$' 2>&1) || status=$?
    check "a test that always fails fails the run" 1 $status "$out" "FAILED: always"

    status=0
    out=$(run_strict "$work/build" -- -R '^no_such_test$' 2>&1) || status=$?
    check "an empty selection fails" 1 $status "$out"

    status=0
    out=$(run_strict "$work/build" -- -L '^no_such_tier$' 2>&1) || status=$?
    check "an empty tier fails" 1 $status "$out"

    status=0
    out=$(run_strict "$work/build" -- -R '^steady$' -j2 --output-on-failure 2>&1) || status=$?
    check "passing tests pass" 0 $status "$out"

    # Any other CTest argument is refused before anything runs: the list
    # decides, not a list of what to refuse, so no option of CTest reaches
    # it unless it is listed above.
    local planted_arg
    for planted_arg in "--schedule-random" "-I 1,2" "--tests-information 1"; do
        plant
        status=0
        # shellcheck disable=SC2086 # the argument and its value, two words
        out=$(run_strict "$work/build" -- -R '^(steady|once)$' $planted_arg 2>&1) || status=$?
        check "the CTest argument \"$planted_arg\" is refused" 1 $status "$out"
        check "nothing ran with \"$planted_arg\"" 1 \
            "$([ -e "$work/build/once.tried" ] && echo 0 || echo 1)" "$out"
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
    # the label "safety".
    if [ -n "$real_build" ]; then
        local screen_test safety
        safety=$(test_names "$real_build" -L '^safety$')
        for screen_test in tst_labels tst_mainwindowstates tst_mainwindowstatus; do
            status=0
            grep -qxF -- "$screen_test" <<<"$safety" || status=1
            check "the screen test $screen_test carries the label \"safety\"" 0 $status "$safety"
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
    echo "Usage: $0 <build folder> [-- <ctest arguments>]" >&2
    exit 2
fi
run_strict "$@"
