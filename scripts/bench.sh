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
status=0
while IFS= read -r bench; do
    echo "== $(basename "$bench")"
    root=$(mktemp -d)
    DEVICE_ROOT=$root "$bench" || status=1
    rm -rf "$root"
done < <(find "$build/bench" -type f -name 'bench_*' -perm -u+x | sort)
exit $status
