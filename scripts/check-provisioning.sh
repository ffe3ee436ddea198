#!/usr/bin/env bash
# A board build (no emulator) configures only with what every device must
# get of its own: the update key and the records of the service, admin and
# QRX menus. Configures the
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

# The development service record (src/results/CMakeLists.txt), the shipped
# admin record (system/database.cmake), the QRX record earlier builds
# shipped, and the records of a device's own.
shipped=ap9WHsn7MHLKQT8l.Pv6tLhXe9KcWz2Ua:e48b3e8b28f7c439ad34ca4233ae260417786d3492a666256bc3dba9f79c1e71
shipped_admin=VOUV3S5NOl2mEk0X.Ju3kYsNw7QgDx5Rm:75f5c8f9e32080597678e072f8521817a7dcc3ffff54d78f574379cd017d025b
former_qrx=Pv6tLhXe9KcWz2Ua:e2a4c6f8b0d2e4a1c3f5b7d9e0a2c4f6b8d1e3a5
own=Qm4TzWc8RbL2dNx7:0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0
own_admin=Rz7WqLm2XcVb9NkT:1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f809
own_qrx=Tk3HsPw8YdGf5JnQ:a9b8c7d6e5f40312a9b8c7d6e5f40312a9b8c7d6e5f40312a9b8c7d6e5f40312
failures=0

# Every row sets all three menu records (given or -U: not given).
service() { echo "-DCORVANE_DEVICE_SERVICE_MENU_RECORD=$1"; }
admin() { echo "-DCORVANE_DEVICE_ADMIN_MENU_RECORD=$1"; }
qrx() { echo "-DCORVANE_DEVICE_QRX_MENU_RECORD=$1"; }

# row NAME EXPECT(ok|refused) WORD-IN-MESSAGE RECORDS-BUILT-IN -D...
# (RECORDS-BUILT-IN: salts separated by spaces, each must be in the build)
row() {
    local name=$1 expect=$2 word=$3 carried=$4
    shift 4
    local log="$work/row.log" result=ok
    if ! "$cmake_program" -S "$tree" -B "$work/build" -DCORVANE_EMULATION=OFF \
        -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF "$@" >"$log" 2>&1; then
        result=refused
    fi
    local problem= salt
    if [ "$result" != "$expect" ]; then
        problem="configure was $result, expected $expect"
    elif [ -n "$word" ] && ! grep -q -- "$word" "$log"; then
        problem="the message does not name $word"
    elif grep -q -e "${shipped#*:}" -e "${shipped_admin#*:}" -e "${former_qrx#*:}" \
        -e "${own#*:}" -e "${own_admin#*:}" -e "${own_qrx#*:}" "$log"; then
        problem="the output shows a password record"
    fi
    for salt in $carried; do
        if [ -z "$problem" ] &&
            ! grep -rqsE -- "DEVICE_[A-Z]+_MENU_RECORD=[^ ]*$salt" "$work/build/src/results"; then
            problem="the build does not carry the record $salt it was given"
        fi
    done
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
    -DCORVANE_DEVELOPMENT_SERVICE_RECORD=OFF "$(service $own)" "$(admin $own_admin)" "$(qrx $own_qrx)"
# Not given at all: the build's own default applies.
row "no service-menu record" refused "needs the service-menu record" "" \
    -DCORVANE_UPDATE_KEY= -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON \
    -DCORVANE_DEVELOPMENT_SERVICE_RECORD=OFF -UCORVANE_DEVICE_SERVICE_MENU_RECORD \
    "$(admin $own_admin)" "$(qrx $own_qrx)"
row "no admin-menu record" refused "needs the admin-menu record" "" \
    -DCORVANE_UPDATE_KEY= -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON \
    -DCORVANE_DEVELOPMENT_SERVICE_RECORD=OFF "$(service $own)" -UCORVANE_DEVICE_ADMIN_MENU_RECORD \
    "$(qrx $own_qrx)"
row "no QRX-menu record" refused "needs the qrx-menu record" "" \
    -DCORVANE_UPDATE_KEY= -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON \
    -DCORVANE_DEVELOPMENT_SERVICE_RECORD=OFF "$(service $own)" "$(admin $own_admin)" \
    -UCORVANE_DEVICE_QRX_MENU_RECORD
row "the development record given" refused "needs the service-menu record" "" \
    -DCORVANE_UPDATE_KEY= -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON \
    -DCORVANE_DEVELOPMENT_SERVICE_RECORD=OFF "$(service $shipped)" "$(admin $own_admin)" \
    "$(qrx $own_qrx)"
row "the shipped admin record given" refused "needs the admin-menu record" "" \
    -DCORVANE_UPDATE_KEY= -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON \
    -DCORVANE_DEVELOPMENT_SERVICE_RECORD=OFF "$(service $own)" "$(admin $shipped_admin)" \
    "$(qrx $own_qrx)"
row "the QRX record earlier builds shipped given" refused "needs the qrx-menu record" "" \
    -DCORVANE_UPDATE_KEY= -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON \
    -DCORVANE_DEVELOPMENT_SERVICE_RECORD=OFF "$(service $own)" "$(admin $own_admin)" \
    "$(qrx $former_qrx)"
row "a malformed record" refused "is not a password record" "" \
    -DCORVANE_UPDATE_KEY= -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON \
    -DCORVANE_DEVELOPMENT_SERVICE_RECORD=OFF "$(service $own)" "$(admin salt:abc)" \
    "$(qrx $own_qrx)"
row "a development build takes the development records" ok "" \
    "${shipped%%:*} ${shipped_admin%%:*}" \
    -DCORVANE_UPDATE_KEY= -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON \
    -DCORVANE_DEVELOPMENT_SERVICE_RECORD=ON -UCORVANE_DEVICE_SERVICE_MENU_RECORD \
    -UCORVANE_DEVICE_ADMIN_MENU_RECORD -UCORVANE_DEVICE_QRX_MENU_RECORD
row "the device's own records" ok "" "${own%%:*} ${own_admin%%:*} ${own_qrx%%:*}" \
    -DCORVANE_UPDATE_KEY= -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON \
    -DCORVANE_DEVELOPMENT_SERVICE_RECORD=OFF "$(service $own)" "$(admin $own_admin)" \
    "$(qrx $own_qrx)"

if [ "$failures" -ne 0 ]; then
    echo "$failures provisioning row(s) failed" >&2
    exit 1
fi
echo "A board build configures only with its update key and the records of its three protected menus"
