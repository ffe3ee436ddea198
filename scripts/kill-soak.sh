#!/usr/bin/env bash
# Kill soak on the sanitizer build: the device program without the emulator,
# the HV-unit simulator on its serial line (a pseudo-terminal below the
# device root) and every safety input closed on a stand-in GPIO tree, all on
# one device root kept for the whole run. Each round a remote client starts a
# short test and the program is killed (SIGKILL, with the unit: a power cut)
# at a random moment from the test's run to 2 s after STOP_TEST; the next
# start is checked from outside (bench/remote/kill_soak.py): the test's file
# whole on the card, or the next start's message "TestNotStoredSwitchedOff"
# in the message log exactly once, never both and never neither, and no mark
# or temporary of it left. Prints a table by kill moment. Fails on any round
# that breaks that, or on a sanitizer report of the last, orderly, end. Not
# part of the test suite (each round takes some 15 s).
#
#   scripts/kill-soak.sh [rounds]      (default 100)
#
# CORVANE_SOAK_BUILD names the build folder (default build-killsoak; an
# existing folder must be a build without the emulator, with the tests for
# the simulator program); CORVANE_SOAK_SEED repeats a run;
# CORVANE_SOAK_EDGE_SHARE is the share of rounds killed within the first 50 ms
# of the run, where the test's mark goes in (default 0.1).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
corvane_ensure_packages

rounds=${1:-100}
build=${CORVANE_SOAK_BUILD:-build-killsoak}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON \
          -DCORVANE_EMULATION=OFF -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON -DCORVANE_BUILD_TESTS=ON \
          -DCORVANE_DEVELOPMENT_SERVICE_RECORD=ON -DCMAKE_CXX_FLAGS=-O1 >/dev/null
fi
# A folder configured before a board build needed its own service-menu record.
grep -q '^CORVANE_DEVELOPMENT_SERVICE_RECORD:BOOL=ON' "$build/CMakeCache.txt" ||
    cmake -S . -B "$build" -DCORVANE_DEVELOPMENT_SERVICE_RECORD=ON >/dev/null
grep -q '^CORVANE_EMULATION:BOOL=OFF' "$build/CMakeCache.txt" ||
    { echo "$build is a build with the emulator; the soak needs the HV-unit link" >&2; exit 2; }
cmake --build "$build" -j"${CORVANE_JOBS:-$(corvane_jobs)}" \
    --target corvane-vlf corvane-picturegen corvane-resultcheck hvunit_simulator

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-killsoak.XXXXXX")
export DEVICE_ROOT=$work/device-root
source scripts/device-root.sh
# The picture tool of the sanitizer build keeps Qt's objects until its exit.
ASAN_OPTIONS=detect_leaks=0 corvane_prepare_device_root "$build" "$DEVICE_ROOT"
corvane_close_safety_inputs "$DEVICE_ROOT"
port=$(corvane_free_port)
corvane_soak_config "$DEVICE_ROOT" "$port"

export QT_QPA_PLATFORM=offscreen
# As the tests run (cmake/CorvaneTesting.cmake), the reports into files. A
# killed program writes none; the last start ends through the normal shutdown.
corvane_sanitizer_reports "$work/sanitizer"

echo "Device root $DEVICE_ROOT, port $port, $rounds rounds"
status=0
python3 bench/remote/kill_soak.py --program "$build/src/application/corvane-vlf" \
    --simulator "$build/tests/support/hvunit_simulator" \
    --checker "$build/tools/corvane-resultcheck" \
    --root "$DEVICE_ROOT" --port "$port" --work "$work" --rounds "$rounds" \
    ${CORVANE_SOAK_SEED:+--seed "$CORVANE_SOAK_SEED"} \
    ${CORVANE_SOAK_EDGE_SHARE:+--edge-share "$CORVANE_SOAK_EDGE_SHARE"} || status=1
if ls "$work"/sanitizer.* >/dev/null 2>&1; then
    echo "Sanitizer reports:" >&2
    cat "$work"/sanitizer.* >&2
    status=1
fi
echo "Work folder: $work (round-NNN.out: each start's output)"
exit $status
