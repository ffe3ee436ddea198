#!/usr/bin/env bash
# Runs a selection of a build's tests with CTest once, and fails when any of
# them fails: every test gets one try, and a failure is never run again. A
# selection that holds no test fails too, so that a run never passes on
# nothing, and so does a run in which CTest passed a test it did not run
# (its summary shows "Skipped" or "Not Run"). Only the arguments that choose
# what runs and how it is shown go to CTest (-R, -E, -L, -LE, -j, --timeout,
# --stop-on-failure, -V, -VV); any other one is refused before anything
# runs, so no option of CTest that runs a test again can turn a failure
# into a pass.
#
# Before anything runs the build's registered tests are checked (all of
# them, whatever the selection), for what would let CTest pass a test that
# failed or did not run:
# - a property that does (SKIP_RETURN_CODE, SKIP_REGULAR_EXPRESSION,
#   DISABLED, WILL_FAIL, PASS_REGULAR_EXPRESSION), except on the few tests
#   listed below, each for its reason;
# - a CTestCustom.cmake (or .ctest) in the build folder, which CTest reads
#   and which may leave tests out or skip them;
# - an entry that names a test program (tst_...) anywhere in its command
#   and does not run it as "bash scripts/test-entry.sh <program> ..."
#   (under xvfb-run -a -s <screen> for the _xcb entries): through
#   "cmake -E env", "env" or "bash -c" the program's status is whatever
#   the wrapper makes of it.
#
# Usage: scripts/ctest-strict.sh <build folder> [-- <ctest arguments>]
#        scripts/ctest-strict.sh --check <build folder>
#        scripts/ctest-strict.sh --self-test [<ctest> <cmake> [<QtTest program> [<build folder>
#                                             [<program with variants>...]]]]
#
# The self-test plants tests in a throw-away CTest project (a test that fails
# once and then passes, one that always fails) and checks that the run fails
# on either, that an empty selection fails and that an argument outside the
# list is refused; it plants each property above on a failing test, a
# CTestCustom.cmake that leaves a failing test out, and checks that each
# fails the run, and that a skipped or disabled test fails it even past the
# check of the properties. Given a QtTest program with data rows, it
# registers entries of it through scripts/test-entry.sh and checks that a
# misspelled row and an unknown function fail, and that the misspelled row
# run through "cmake -E env", "env" or "bash -c" fails the run; given the
# project's build folder, that its tests pass the checks above and that the
# screen tests of the safety rules carry the label "safety"; given programs
# with variants (a main of their own that chooses what to run by its first
# argument), that each refuses a variant it does not have.
set -euo pipefail

ctest_program=ctest

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The tests allowed a property that lets CTest pass a failed test, as
# "<name pattern> <property>", each for its reason:
# - tst_leakdetection leaks on purpose, so the program fails; it passes only
#   on the sanitizer's report of exactly its planted blocks, which proves the
#   leak check still reports this project's leaks;
# - <library>_links_check_finds feeds the link-closure check a planted
#   offender, which makes the check fail; it passes only on the message that
#   names the offender.
allowed_properties=(
    '^tst_leakdetection$ PASS_REGULAR_EXPRESSION'
    '^[a-z]+_links_check_finds$ PASS_REGULAR_EXPRESSION'
)

# What in the build's registered tests would let CTest pass a test that
# failed or did not run (see the head of this file): one line each on
# standard error, and a status other than 0 when anything is found.
check_tests() {
    local build=$1 found=0 custom listing problems
    custom=$(find "$build" \( -name CTestCustom.cmake -o -name CTestCustom.ctest \) -print)
    if [ -n "$custom" ]; then
        echo "ctest-strict: CTest would read $(tr '\n' ' ' <<<"$custom")(it may leave" \
            "tests out or skip them); no such file belongs in a build folder" >&2
        found=1
    fi
    if ! listing=$(cd "$build" && "$ctest_program" --show-only=json-v1 2>/dev/null); then
        echo "ctest-strict: CTest cannot list the tests of $build" >&2
        return 1
    fi
    local allowed
    allowed=$(printf '%s\n' "${allowed_properties[@]}" |
              jq -R 'split(" ") | {name: .[0], property: .[1]}' | jq -s -c .)
    # shellcheck disable=SC2016 # jq's variables
    if ! problems=$(jq -r --arg runner "$here/test-entry.sh" --arg strict "$here/ctest-strict.sh" \
        --argjson allowed "$allowed" '
        def base: sub(".*/"; "");
        # bash, the entry runner, the test program, its arguments.
        def guarded: length >= 3 and (.[0] | base) == "bash" and .[1] == $runner
                     and (.[2] | base | startswith("tst_"));
        # The same under an X server of its own.
        def xvfb_guarded: length >= 4 and (.[0] | base) == "xvfb-run" and .[1] == "-a"
                          and .[2] == "-s" and (.[4:] | guarded);
        # This runner'"'"'s self-test, which names a test program to plant entries of it.
        def self_test: length >= 3 and (.[0] | base) == "bash" and .[1] == $strict
                       and .[2] == "--self-test";
        ["SKIP_RETURN_CODE", "SKIP_REGULAR_EXPRESSION", "DISABLED", "WILL_FAIL",
         "PASS_REGULAR_EXPRESSION"] as $passing
        | .tests[]
        | .name as $name
        | (.command // []) as $command
        | ([.properties[]? | .name | select(IN($passing[]))
            | select(. as $p | [$allowed[] | select(. as $a | $a.property == $p
                                                      and ($name | test($a.name)))]
                     | length == 0)]) as $set
        | (if ($set | length) > 0 then
               "the test \($name) has \($set | join(", ")), which lets CTest pass it"
                   + " when it fails or does not run"
           else empty end),
          (if ($command | any(.[]; test("tst_"))) and
              (($command | guarded) or ($command | xvfb_guarded) or ($command | self_test) | not)
           then "the test \($name) runs a test program other than through"
                    + " scripts/test-entry.sh\n    \($command | join(" "))"
           else empty end)
        ' <<<"$listing"); then
        echo "ctest-strict: the tests of $build cannot be checked (jq)" >&2
        return 1
    fi
    if [ -n "$problems" ]; then
        sed 's/^/ctest-strict: /' <<<"$problems" >&2
        found=1
    fi
    return $found
}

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

# Runs CTest on a build with the arguments given, and fails when CTest
# fails or when its summary shows a test that did not run ("Skipped",
# "Not Run"), which CTest itself passes.
run_ctest() {
    local build=$1
    shift
    local failed_log="$build/Testing/Temporary/LastTestsFailed.log"
    local log="$build/Testing/Temporary/ctest-strict.log"
    mkdir -p "$build/Testing/Temporary"
    rm -f "$failed_log"
    # --no-tests=error: CTest itself passes a selection that names no test
    # ("No tests were found!!!", exit 0).
    local status=0
    (cd "$build" && "$ctest_program" --output-on-failure --no-tests=error "$@") 2>&1 |
        tee "$log" || status=$?
    local not_run failed=0
    not_run=$(grep -E '^ *[0-9]+/[0-9]+ +Test +#[0-9]+: .*\*\*\*(Skipped|Not Run)' "$log" |
              sed -E 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) .*\*\*\*/\1: /' || true)
    if [ -n "$not_run" ]; then
        sed 's/^/DID NOT RUN: /' <<<"$not_run" >&2
        failed=1
    elif grep -q '^The following tests did not run:' "$log"; then
        echo "ctest-strict: CTest names tests that did not run" >&2
        failed=1
    fi
    if [ $status -ne 0 ]; then
        failed=1
        if [ -s "$failed_log" ]; then
            sed -n 's/^[0-9]*:/FAILED: /p' "$failed_log" >&2
        else
            echo "ctest-strict: CTest failed without naming a failed test" >&2
        fi
    fi
    return $failed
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
    check_tests "$build" || return 1
    run_ctest "$build" "${args[@]+"${args[@]}"}"
}

# ---- self-test ---------------------------------------------------------------

self_test() {
    local cmake_program=${2:-cmake} qtest_program=${3:-} real_build=${4:-}
    ctest_program=${1:-ctest}
    local variant_programs=("${@:5}")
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

    # Planted into the test list CTest reads (the build's CTestTestfile.cmake)
    # or beside it, each taken out again after its check: what would let
    # CTest pass a failing test, or leave it out, fails the run.
    local testfile="$work/build/CTestTestfile.cmake"
    cp "$testfile" "$work/CTestTestfile.clean"
    unplant() {
        cp "$work/CTestTestfile.clean" "$testfile"
        rm -f "$work/build/CTestCustom.cmake"
    }
    local property
    for property in "SKIP_RETURN_CODE 1" "SKIP_REGULAR_EXPRESSION planted" "DISABLED ON" \
        "WILL_FAIL ON" "PASS_REGULAR_EXPRESSION planted"; do
        cat >>"$testfile" <<PLANTED
add_test(planted "sh" "-c" "echo planted; exit 1")
set_tests_properties(planted PROPERTIES ${property% *} "${property#* }" LABELS "safety")
PLANTED
        status=0
        out=$(run_strict "$work/build" -- -R '^(steady|planted)$' 2>&1) || status=$?
        check "a failing test with ${property% *} fails the run" 1 $status "$out" \
            "ctest-strict: the test planted has ${property% *}, which lets CTest pass it when it fails or does not run"
        case ${property% *} in
            SKIP_* | DISABLED)
                # Past the check of the properties, CTest's own summary.
                status=0
                out=$(run_ctest "$work/build" -R '^(steady|planted)$' 2>&1) || status=$?
                check "a test that CTest did not run (${property% *}) fails the run" 1 $status \
                    "$out"
                ;;
        esac
        unplant
    done

    echo 'set(CTEST_CUSTOM_TESTS_IGNORE always)' >"$work/build/CTestCustom.cmake"
    status=0
    out=$(run_strict "$work/build" -- -R '^(steady|always)$' 2>&1) || status=$?
    check "a CTestCustom.cmake that leaves a failing test out fails the run" 1 $status "$out"
    unplant

    # The misspelled row, whose entry QtTest passes, run other than through
    # the entry runner.
    if [ -n "$qtest_program" ]; then
        local wrapped=(
            "\"$cmake_program\" \"-E\" \"env\" \"QT_QPA_PLATFORM=offscreen\" \"$qtest_program\" \"$row_function:${row}x\""
            "\"env\" \"QT_QPA_PLATFORM=offscreen\" \"$qtest_program\" \"$row_function:${row}x\""
            "\"bash\" \"-c\" \"QT_QPA_PLATFORM=offscreen '$qtest_program' '$row_function:${row}x'\""
            "\"bash\" \"-c\" \"bash '$entry_runner' '$qtest_program' '$row_function:${row}x' || true\""
        )
        local command
        for command in "${wrapped[@]}"; do
            echo "add_test(planted $command)" >>"$testfile"
            status=0
            out=$(run_strict "$work/build" -- -R '^planted$' 2>&1) || status=$?
            check "an entry run as $command fails the run" 1 $status "$out" \
                "ctest-strict: the test planted runs a test program other than through scripts/test-entry.sh"
            unplant
        done
    fi

    # Programs with variants: an entry naming a variant the program lacks
    # fails (run as it would be, the program's whole run or another variant
    # would pass in its place).
    local program
    for program in "${variant_programs[@]+"${variant_programs[@]}"}"; do
        cat >>"$testfile" <<PLANTED
add_test(planted "bash" "$entry_runner" "$program" "no-such-variant")
set_tests_properties(planted PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
PLANTED
        status=0
        out=$(run_strict "$work/build" -- -R '^planted$' 2>&1) || status=$?
        check "$(basename "$program") refuses a variant it does not have" 1 $status "$out" \
            "FAILED: planted"
        unplant
    done

    # The real build: the screen tests of what the screen says of HV carry
    # the label "safety".
    if [ -n "$real_build" ]; then
        status=0
        out=$(check_tests "$real_build" 2>&1) || status=$?
        check "the build's own tests pass the checks of the entries" 0 $status "$out"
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
if [ "${1:-}" = "--check" ] && [ $# -eq 2 ]; then
    check_tests "$2"
    exit $?
fi
if [ $# -lt 1 ]; then
    echo "Usage: $0 <build folder> [-- <ctest arguments>]" >&2
    exit 2
fi
run_strict "$@"
