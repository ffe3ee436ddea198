#!/usr/bin/env bash
# Builds and starts the device program (corvane-vlf) on this machine. The
# board's file system (/appdata, /USB, /mnt/mmc, /dev, ...) is stood in for by
# a folder in the build tree, given to the program as DEVICE_ROOT, so a
# desktop run needs no root rights and never touches the host's own folders.
#
#   ./scripts/run.sh                 demonstration: the emulator plays the HV
#                                    unit (keys: see README "Running")
#   ./scripts/run.sh --vnc           the same, served by Qt's VNC platform
#                                    (640x480, no password, every interface)
#   ./scripts/run.sh --hv-sim        no emulator: the HV-unit simulator on a
#                                    pseudo-terminal at $DEVICE_ROOT/dev/ttyS2
#   ./scripts/run.sh --hv-serial P   no emulator: an HV unit already on the
#                                    serial device P
# Further arguments go to the program (--seconds N, --exit-when-idle).
#
# Stand-ins in the device root: the watchdog device (a plain file), a mounted
# USB stick and a mounted memory card (the mount table lines and their
# folders; results stay on the card between runs), a boot-loader reader with a
# demonstration serial number (eleven digits, as the board keeps it), Debian's
# font and the build's translation with its language's name and flag, a
# small help file and a signed demonstration language package on the stick.
# With an HV unit (--hv-sim, --hv-serial) a sysfs GPIO tree with every safety
# input closed (README "Running": which file opens which element).
# Without a display the program runs on Qt's offscreen platform and writes
# what the screen shows to a PNG in the device root once a second.
# The remote-control server listens on 127.0.0.1 only.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
corvane_ensure_packages

mode=demo
serial=""
vnc=0
args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --vnc) vnc=1 ;;
        --hv-sim) mode=sim ;;
        --hv-serial)
            [ $# -ge 2 ] || { echo "--hv-serial needs the serial device" >&2; exit 2; }
            mode=serial; serial=$2; shift ;;
        *) args+=("$1") ;;
    esac
    shift
done

if [ "$mode" = demo ]; then
    build=${CORVANE_RUN_BUILD:-build-run}
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF \
          -DCORVANE_EMULATION=ON >/dev/null
    cmake --build "$build" -j"${CORVANE_JOBS:-$(corvane_jobs)}" --target corvane-vlf corvane-platform corvane-picturegen
else
    # The program without the emulator, in a folder of its own; the
    # simulator program comes with the test support.
    build=${CORVANE_RUN_BUILD:-build-run-hv}
    # Built as for the board, but with a development update key made in the
    # build folder and the development service-menu record (a board build
    # takes its own, README "Provisioning").
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=ON \
          -DCORVANE_EMULATION=OFF -DCORVANE_DEVELOPMENT_UPDATE_KEY=ON \
          -DCORVANE_DEVELOPMENT_SERVICE_RECORD=ON >/dev/null
    cmake --build "$build" -j"${CORVANE_JOBS:-$(corvane_jobs)}" --target corvane-vlf corvane-platform hvunit_simulator \
        corvane-picturegen
fi

export DEVICE_ROOT=${DEVICE_ROOT:-$PWD/$build/device-root}
source scripts/device-root.sh
corvane_prepare_device_root "$build" "$DEVICE_ROOT"

children=()
cleanup() {
    local pid
    for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

if [ "$mode" != demo ]; then
    corvane_close_safety_inputs "$DEVICE_ROOT"

    rm -f "$DEVICE_ROOT/dev/ttyS2"
    if [ "$mode" = sim ]; then
        "$build/tests/support/hvunit_simulator" "$DEVICE_ROOT" &
        children+=($!)
        for _ in $(seq 50); do [ -e "$DEVICE_ROOT/dev/ttyS2" ] && break; sleep 0.1; done
        [ -e "$DEVICE_ROOT/dev/ttyS2" ] || { echo "The HV-unit simulator did not start" >&2; exit 1; }
    else
        [ -e "$serial" ] || { echo "No serial device $serial" >&2; exit 1; }
        ln -s "$(readlink -f "$serial")" "$DEVICE_ROOT/dev/ttyS2"
    fi
    echo "HV unit on $(readlink -f "$DEVICE_ROOT/dev/ttyS2"), linked as $DEVICE_ROOT/dev/ttyS2"
    echo "Safety inputs: $gpio/gpio<pin>/value (1 closed, 0 open)"
fi

if [ "$vnc" = 1 ]; then
    export QT_QPA_PLATFORM="vnc:size=640x480"
    echo "WARNING: the VNC server has no password and listens on every interface (port 5900)."
    echo "         Use it only on a network you trust; connect with a VNC viewer to <host>:5900."
elif [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi
if [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then
    args+=(--png "$DEVICE_ROOT/screen.png")
    echo "No display: the screen is written to $DEVICE_ROOT/screen.png once a second"
fi
echo "Device root: $DEVICE_ROOT"
echo "Results on the card: $DEVICE_ROOT/mnt/mmc/measurements"
echo "Remote control: 127.0.0.1, port 52922 (after the start)"
"$build/src/application/corvane-vlf" --remote-address 127.0.0.1 "${args[@]}" &
children+=($!)
# Ctrl-C and SIGTERM reach the program, which shuts down normally.
trap 'kill -TERM "${children[-1]}" 2>/dev/null || true' INT TERM
wait "${children[-1]}" || true
wait "${children[-1]}" 2>/dev/null || true
