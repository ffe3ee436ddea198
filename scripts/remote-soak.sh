#!/usr/bin/env bash
# Remote soak on the sanitizer build: the demonstration program on a device
# root of its own, a client holding control that sends random requests for a
# while (bench/remote/remote_soak.py), then a one-minute test run to its
# result; the program is ended with SIGTERM. Fails when the server stops
# answering, the test does not reach its result, the program does not end
# with exit code 0, or the sanitizers report anything. Not part of the test
# suite (it runs for as long as asked).
#
#   scripts/remote-soak.sh [seconds of random requests]      (default 1200)
#
# CORVANE_SOAK_BUILD names the build folder (default build-soak; an existing
# folder is built as it is configured, a new one is configured with the
# sanitizers and the emulator); CORVANE_SOAK_SEED repeats a run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
corvane_ensure_packages

seconds=${1:-1200}
build=${CORVANE_SOAK_BUILD:-build-soak}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON \
          -DCORVANE_EMULATION=ON -DCORVANE_BUILD_TESTS=OFF -DCMAKE_CXX_FLAGS=-O1 >/dev/null
fi
grep -q '^CORVANE_EMULATION:BOOL=ON' "$build/CMakeCache.txt" ||
    { echo "$build is not a build with the emulator" >&2; exit 2; }
cmake --build "$build" -j"${CORVANE_JOBS:-$(corvane_jobs)}" --target corvane-vlf corvane-picturegen

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-soak.XXXXXX")
export DEVICE_ROOT=$work/device-root
source scripts/device-root.sh
# The picture tool of the sanitizer build keeps Qt's objects until its exit.
ASAN_OPTIONS=detect_leaks=0 corvane_prepare_device_root "$build" "$DEVICE_ROOT"
port=$(corvane_free_port)
corvane_soak_config "$DEVICE_ROOT" "$port"

export QT_QPA_PLATFORM=offscreen
# As the tests run (cmake/CorvaneTesting.cmake), the reports into files.
corvane_sanitizer_reports "$work/sanitizer"
"$build/src/application/corvane-vlf" --remote-address 127.0.0.1 >"$work/program.out" 2>"$work/program.err" &
program=$!
trap 'kill -TERM $program 2>/dev/null || true' EXIT

echo "Program $program on port $port, device root $DEVICE_ROOT"
status=0
python3 bench/remote/remote_soak.py --port "$port" --seconds "$seconds" \
    ${CORVANE_SOAK_SEED:+--seed "$CORVANE_SOAK_SEED"} || status=1

kill -TERM "$program" 2>/dev/null || true
rc=0
wait "$program" || rc=$?
trap - EXIT
if [ "$rc" != 0 ]; then
    echo "The program ended with exit code $rc" >&2
    tail -n 40 "$work/program.err" >&2
    status=1
fi
if ls "$work"/sanitizer.* >/dev/null 2>&1; then
    echo "Sanitizer reports:" >&2
    cat "$work"/sanitizer.* >&2
    status=1
fi
grep -E "^(shutdown|idle)" "$work/program.out" || true
echo "Work folder: $work"
exit $status
