#!/usr/bin/env bash
# Builds and starts the platform on this machine. The board's file system
# (/appdata, /USB, /dev, ...) is stood in for by a folder in the build tree,
# given to the program as DEVICE_ROOT, so a desktop run needs no root rights
# and never touches the host's own folders.
#
# The stand-ins prepared there: the watchdog device (a plain file), no GPIO
# driver (the display lines then do nothing), a mounted USB stick (the
# usb-storage entry in sysfs, the mount table line and the stick's folder)
# and a boot-loader reader that answers a demonstration serial number.
# Without a display the program runs on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
corvane_ensure_packages

build=${CORVANE_RUN_BUILD:-build-run}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(corvane_jobs)" --target corvane-platform

export DEVICE_ROOT=${DEVICE_ROOT:-$PWD/$build/device-root}
mkdir -p "$DEVICE_ROOT"
# The board carries its font and its translations in the fonts directory;
# Debian's font and the build's English translation stand in.
fonts="$DEVICE_ROOT/usr/local/qtopia/lib/fonts"
mkdir -p "$fonts/languages"
cp -n /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf "$fonts/"
if [ -f "$build/tools/tqa45-English.qm" ]; then cp "$build/tools/tqa45-English.qm" "$fonts/languages/"; fi

mkdir -p "$DEVICE_ROOT/dev" "$DEVICE_ROOT/proc" "$DEVICE_ROOT/usr/sbin" \
         "$DEVICE_ROOT/sys/bus/usb/drivers/usb-storage/1-1:1.0" "$DEVICE_ROOT/USB"
touch "$DEVICE_ROOT/dev/watchdog"
echo "/dev/sda1 /USB vfat rw,noatime 0 0" > "$DEVICE_ROOT/proc/mounts"
cat > "$DEVICE_ROOT/usr/sbin/fw_printenv" <<'SCRIPT'
#!/bin/sh
[ "$1" = SerialNr ] && echo "SerialNr=DEMO0001" && exit 0
exit 1
SCRIPT
chmod +x "$DEVICE_ROOT/usr/sbin/fw_printenv"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi
echo "Device root: $DEVICE_ROOT"
echo "Screenshots (Return held 2 s, or kill -USR1): $DEVICE_ROOT/USB/<system name>/screenshots"
exec "$build/tools/corvane-platform" "$@"
