#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in a build folder of their own and runs each for
# a while, starting from the committed seed corpus. Fails when a target finds a
# crash, a leak or a broken property; the input that did it is kept in the
# build folder's fuzz-artifacts.
#
#   scripts/fuzz.sh [seconds per target]      (default 20)
#
# New inputs that libFuzzer finds go to the build folder, not to the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
corvane_ensure_packages

seconds=${1:-${CORVANE_FUZZ_SECONDS:-20}}
build=${CORVANE_FUZZ_BUILD:-build-fuzz}
# target -> the test folder that holds it and its corpus/<target>
declare -A folders=(
    [nrpreceive]=tests/remote/fuzz
    [nrpparameterset]=tests/remote/fuzz
    [nrpfilerecord]=tests/remote/fuzz
    [outsidexml]=tests/ExtModules/CorvanePlatform/application/fuzz
    [tarextract]=tests/ExtModules/CorvanePlatform/application/fuzz
    [hvreply]=tests/ExtModules/CorvanePlatform/application/fuzz
    [resultfile]=tests/ExtModules/CorvanePlatform/application/fuzz
    [helpfile]=tests/ExtModules/CorvanePlatform/application/fuzz
    [configimport]=tests/ExtModules/CorvanePlatform/application/fuzz
    [outsidepicture]=tests/ExtModules/CorvanePlatform/application/fuzz
)
targets=(nrpreceive nrpparameterset nrpfilerecord outsidexml tarextract hvreply resultfile helpfile
         configimport outsidepicture)
# The longest input of a target, where it differs: a help picture may be as
# large as the help takes one (1 MB) and a selector byte.
declare -A max_len=([outsidepicture]=1048577)

generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
CC=clang CXX=clang++ cmake "${generator[@]}" -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCORVANE_FUZZ=ON \
    -DCORVANE_BUILD_TESTS=ON -DCMAKE_CXX_FLAGS="-O1" >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}" -j"$(corvane_jobs)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# As many targets at once as there are cores, each for its full time; a
# target's report is printed when it ends.
run_target() {
    local target=$1
    local seeds=${folders[$target]}/corpus/$target
    local work=$build/fuzz-corpus/$target
    local artifacts=$build/fuzz-artifacts/$target/
    local report=$build/fuzz-$target.report
    mkdir -p "$work" "$artifacts"
    {
        echo "== fuzz_$target: ${seconds} s"
        if ! "$build/${folders[$target]}/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
            -rss_limit_mb=2048 -max_len="${max_len[$target]:-70000}" -print_final_stats=1 -artifact_prefix="$artifacts" \
            "$work" "$seeds" 2>"$build/fuzz-$target.log"; then
            tail -n 60 "$build/fuzz-$target.log"
            echo "fuzz_$target FAILED; input kept in $artifacts"
            echo FAILED >"$build/fuzz-$target.failed"
        else
            grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$build/fuzz-$target.log" || true
        fi
    } >"$report"
    cat "$report"
}

rm -f "$build"/fuzz-*.failed
jobs_at_once=$(corvane_jobs)
running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$jobs_at_once" ]; then
        wait -n
        running=$((running - 1))
    fi
    run_target "$target" &
    running=$((running + 1))
done
wait
status=0
for target in "${targets[@]}"; do
    if [ -f "$build/fuzz-$target.failed" ]; then
        status=1
    fi
done
exit $status
