#!/usr/bin/env bash
# Builds and starts the application on this machine. The board's file system
# (/appdata, /USB, /dev, ...) is stood in for by a folder in the build tree,
# given to the program as DEVICE_ROOT, so a desktop run needs no root rights
# and never touches the host's own folders.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
corvane_ensure_packages

build=${CORVANE_RUN_BUILD:-build-run}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(corvane_jobs)"

export DEVICE_ROOT=${DEVICE_ROOT:-$PWD/$build/device-root}
mkdir -p "$DEVICE_ROOT"
# The board carries its font in the fonts directory; Debian's copy stands in.
fonts="$DEVICE_ROOT/usr/local/qtopia/lib/fonts"
mkdir -p "$fonts"
cp -n /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf "$fonts/"
echo "Device root: $DEVICE_ROOT"
exec "$build/tools/corvane-core-services" "$@"
