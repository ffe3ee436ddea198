#!/usr/bin/env bash
# The long fuzzing run: every libFuzzer target for 10 minutes (or the given
# number of seconds), with the same build and corpus as scripts/fuzz.sh.
#
#   bench/fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/fuzz.sh "${1:-600}"
