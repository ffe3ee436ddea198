#!/usr/bin/env bash
# Checks the formatting of the tree's sources, builds every library and test
# with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors,
# and runs the whole test suite with CTest, the unit tier first and stopping
# on a failure there, then the other tiers. A whole run (no arguments for
# CTest) then runs each libFuzzer target for CORVANE_FUZZ_SECONDS (default
# 20; 0 skips them) through scripts/fuzz.sh, in a clang build of only the
# fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
CORVANE_PACKAGES+=(clang-format)
corvane_ensure_packages

# Formatting: the tree's .clang-format, on every C++ source under version
# control (or, outside a clone, below the source folders).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
else
    mapfile -t sources < <(find src tools tests bench -name '*.cpp' -o -name '*.h')
fi
if [ ${#sources[@]} -gt 0 ]; then
    clang-format --dry-run -Werror "${sources[@]}"
fi

build=${CORVANE_TEST_BUILD:-build-test}
# Ninja schedules the ~200 test programs' steps across the cores without the
# per-target serial steps of make; a folder configured before keeps its
# generator.
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
cmake "${generator[@]}" -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_TESTS=ON \
      -DCORVANE_WERROR=ON -DCMAKE_CXX_FLAGS="-O1" >/dev/null
cmake --build "$build" -j"$(corvane_jobs)"

# Every test belongs to one tier (cmake/CorvaneTesting.cmake): one without
# would run in no tier's order and hide from "ctest -L".
unlabelled=$(cd "$build" && ctest -N -LE '^(unit|gui|rig|course)$' | sed -n 's/^ *Test *#[0-9]*: //p')
if [ -n "$unlabelled" ]; then
    echo "Tests without a tier label: $unlabelled" >&2
    exit 1
fi
# What would let CTest pass a test that failed or did not run (a property
# such as WILL_FAIL or SKIP_RETURN_CODE outside the runner's short list, a
# CTestCustom.cmake, an entry that runs a test program other than through
# scripts/test-entry.sh, which fails an entry that ran no test function)
# fails the run before any test runs; scripts/ctest-strict.sh checks it
# again before each of its runs.
bash scripts/ctest-strict.sh --check "$build"
# Tests spend most of their time waiting (the device's timers, the simulated
# unit's answers, a child program's exit), not on the processor: two at a
# time per core.
test_jobs=${CORVANE_TEST_JOBS:-$(( $(corvane_jobs) * 2 ))}
# The unit tier first: a failure there stops the run before the long tiers
# (the widget tests, the rigs with the HV-unit simulator, the courses on the
# whole application). Both calls go through scripts/ctest-strict.sh, which
# also fails a selection that holds no test.
# A whole run (no arguments) needs tests in both calls. Arguments for CTest
# (-R name, say) may select from one side only: the side they leave empty is
# skipped, and a selection empty on both sides still fails.
selected() { (cd "$build" && ctest -N "$@" | grep -c '^ *Test *#') || true; }
run_unit=1
run_rest=1
if [ $# -gt 0 ]; then
    [ "$(selected -L '^unit$' "$@")" -gt 0 ] || run_unit=0
    [ "$(selected -LE '^unit$' "$@")" -gt 0 ] || run_rest=0
    if [ $run_unit -eq 0 ] && [ $run_rest -eq 0 ]; then
        run_unit=1 # the strict runner fails it: no test selected
    fi
fi
if [ $run_unit -eq 1 ]; then
    bash scripts/ctest-strict.sh "$build" -- -j"$test_jobs" -L '^unit$' "$@"
fi
# The long tiers run once, as strictly as the unit tier: a failure fails the
# run, and no test is run again (scripts/ctest-strict.sh).
if [ $run_rest -eq 1 ]; then
    bash scripts/ctest-strict.sh "$build" -- -j"$test_jobs" -LE '^unit$' "$@"
fi

fuzz_seconds=${CORVANE_FUZZ_SECONDS:-20}
if [ $# -eq 0 ] && [ "$fuzz_seconds" != 0 ]; then
    bash scripts/fuzz.sh "$fuzz_seconds"
fi
