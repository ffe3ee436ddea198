#!/usr/bin/env bash
# Runs one registered test entry, a QtTest program with the arguments its
# entry gives it, and passes only when the program passed AND ran at least
# one test function beyond initTestCase and cleanupTestCase. QtTest itself
# passes a selection that names a row the program does not have ("Unknown
# testdata ..."): it runs the case's initTestCase and cleanupTestCase and
# exits 0, so an entry with a misspelled or renamed row would stay green
# while testing nothing. A function or row that only skips runs nothing
# either.
#
# Usage: scripts/test-entry.sh <program> [arguments...]
#
# The program's output goes to CTest as it comes (a test that hangs into its
# time-out still shows what it printed) and to a file that is read at the
# end; the program's children may keep the output open after it ended
# without holding the entry up.
set -u
if [ $# -lt 1 ]; then
    echo "Usage: $0 <program> [arguments...]" >&2
    exit 2
fi
log=$(mktemp "${TMPDIR:-/tmp}/test-entry.XXXXXX")
trap 'rm -f "$log"' EXIT

"$@" >"$log" 2>&1 &
program=$!
tail -n +1 -s 0.1 -f --pid="$program" "$log" &
follower=$!
wait "$program"
status=$?
wait "$follower"

# A test function's outcome line: "PASS   : tst_Name::function(row)".
ran=$(grep -cE '^(PASS|FAIL!|XFAIL|XPASS) +: [^ ]+::[A-Za-z_][A-Za-z0-9_]*\(' "$log" |
      tr -d ' ')
setup=$(grep -cE '^(PASS|FAIL!|XFAIL|XPASS) +: [^ ]+::(initTestCase|cleanupTestCase)\(' "$log" |
        tr -d ' ')
if grep -qE '^Unknown test(data| function)' "$log"; then
    echo "test-entry: the entry names a test function or row the program does not have" >&2
    [ "$status" -ne 0 ] || status=1
fi
if [ "$status" -eq 0 ] && [ "$((ran - setup))" -lt 1 ]; then
    echo "test-entry: no test function ran beyond initTestCase and cleanupTestCase" \
         "(arguments: ${*:2})" >&2
    status=1
fi
exit "$status"
