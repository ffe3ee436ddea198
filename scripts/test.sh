#!/usr/bin/env bash
# Builds every library and test with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
corvane_ensure_packages

build=${CORVANE_TEST_BUILD:-build-test}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_TESTS=ON \
      -DCMAKE_CXX_FLAGS="-O1" >/dev/null
cmake --build "$build" -j"$(corvane_jobs)"
cd "$build"
ctest --output-on-failure -j"$(corvane_jobs)" "$@"
