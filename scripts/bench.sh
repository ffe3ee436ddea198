#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs each of them; they print
# figures and do not pass or fail on time.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
corvane_ensure_packages

build=${CORVANE_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(corvane_jobs)"
export QT_QPA_PLATFORM=offscreen
for bench in "$build"/bench/bench_*; do
    [ -x "$bench" ] || continue
    echo "== $(basename "$bench")"
    DEVICE_ROOT=$(mktemp -d) "$bench"
done
