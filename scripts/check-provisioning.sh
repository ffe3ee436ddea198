#!/usr/bin/env bash
# A board build (no emulator) configures only with what every device must
# get of its own: the update key and the service-menu record. Configures the
# tree (configure only, nothing is compiled) in one throw-away folder, once
# per row, each row setting every provisioning variable, and checks that the
# rows without them are refused with a message that names what is missing
# and never shows a record, and that the rows with them configure.
#
# Usage: scripts/check-provisioning.sh [cmake]   (the cmake program to use)
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
cmake_program=${1:-cmake}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The development record (src/results/CMakeLists.txt) and one of a device's own.
shipped=ap9WHsn7MHLKQT8l.Pv6tLhXe9KcWz2Ua:e48b3e8b28f7c439ad34ca4233ae260417786d3492a666256bc3dba9f79c1e71
own=Qm4TzWc8RbL2dNx7:0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0
failures=0

# row NAME EXPECT(ok|refused) WORD-IN-MESSAGE RECORD-BUILT-IN -D...
row() {
    local name=$1 expect=$2 word=$3 carried=$4
    shift 4
    local log="$work/row.log" result=ok
    if ! "$cmake_program" -S "$tree" -B "$work/build" -DCORVANE_EMULATION=OFF \
        -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF "$@" >"$log" 2>&1; then
        result=refused
    fi
    local problem=
    if [ "$result" != "$expect" ]; then
        problem="configure was $result, expected $expect"
    elif [ -n "$word" ] && ! grep -q -- "$word" "$log"; then
        problem="the message does not name $word"
    elif grep -q -e "${shipped#*:}" -e "${own#*:}" "$log"; then
        problem="the output shows a password record"
    elif [ -n "$carried" ] && ! grep -rqs -- "$carried" "$work/build/src/results"; then
        problem="the build does not carry the record it was given"
    fi
    if [ -n "$problem" ]; then
        echo "FAIL $name: $problem"
        sed 's/^/    /' "$log" | tail -20
        failures=$((failures + 1))
    else
        echo "PASS $name"
    fi
}

row "no update key" refused CORVANE_UPDATE_KEY "" \
    -DCORVANE_UPDATE_KEY= -DCORVANE_DEVELOPMENT_UPDATE_KEY=OFF \
    -DCORVANE_DEVELOPMENT_SERVICE_RECORD=OFF -DCORVANE_DEVICE_SERVICE_MENU_RECORD=$own
# Not given at all: the build's own default applies.
row "no service-menu record" refused "needs the service-menu record" "" \
    -DCORVANE_UPDATE_KEY= -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON \
    -DCORVANE_DEVELOPMENT_SERVICE_RECORD=OFF -UCORVANE_DEVICE_SERVICE_MENU_RECORD
row "the development record given" refused "needs the service-menu record" "" \
    -DCORVANE_UPDATE_KEY= -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON \
    -DCORVANE_DEVELOPMENT_SERVICE_RECORD=OFF -DCORVANE_DEVICE_SERVICE_MENU_RECORD=$shipped
row "a malformed record" refused "is not a password record" "" \
    -DCORVANE_UPDATE_KEY= -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON \
    -DCORVANE_DEVELOPMENT_SERVICE_RECORD=OFF -DCORVANE_DEVICE_SERVICE_MENU_RECORD=salt:abc
row "a development build takes the development record" ok "" "${shipped%%:*}" \
    -DCORVANE_UPDATE_KEY= -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON \
    -DCORVANE_DEVELOPMENT_SERVICE_RECORD=ON -UCORVANE_DEVICE_SERVICE_MENU_RECORD
row "the device's own record" ok "" "${own%%:*}" \
    -DCORVANE_UPDATE_KEY= -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON \
    -DCORVANE_DEVELOPMENT_SERVICE_RECORD=OFF -DCORVANE_DEVICE_SERVICE_MENU_RECORD=$own

if [ "$failures" -ne 0 ]; then
    echo "$failures provisioning row(s) failed" >&2
    exit 1
fi
echo "A board build configures only with its update key and service-menu record"
