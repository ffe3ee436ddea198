#!/usr/bin/env bash
# Configures this tree as a subdirectory of another CMake project (a wrapper
# that only calls add_subdirectory), with tests and benchmarks on: every path
# the build files form must start from this project's folders, not from the
# top of whatever build includes it. Configure only; nothing is compiled.
#
# Usage: scripts/check-subproject.sh [cmake]   (the cmake program to use)
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
cmake_program=${1:-cmake}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/CMakeLists.txt" <<WRAPPER
cmake_minimum_required(VERSION 3.16)
project(CorvaneWrapper LANGUAGES CXX)
add_subdirectory("$tree" corvane)
WRAPPER
if ! "$cmake_program" -S "$work" -B "$work/build" -DCORVANE_BUILD_TESTS=ON -DCORVANE_BUILD_BENCH=ON \
    >"$work/configure.log" 2>&1; then
    cat "$work/configure.log"
    echo "Configuring the tree as a subdirectory failed" >&2
    exit 1
fi
echo "The tree configures as a subdirectory"
