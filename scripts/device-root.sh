# The board's file system stood in for by a folder (DEVICE_ROOT): sourced by
# run.sh and remote-soak.sh.
#
#   corvane_prepare_device_root <build folder> <device root>
#
# Fonts and the build's English texts, the USB stick and the memory card
# (mount table lines and their folders), a watchdog file, the demonstration
# language package and help file on the stick, and a boot-loader reader with
# a demonstration serial number.
corvane_prepare_device_root() {
    local build=$1 root=$2
    mkdir -p "$root"
    local fonts="$root/usr/local/qtopia/lib/fonts"
    mkdir -p "$fonts/languages"
    cp -n /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf "$fonts/"
    # The device's English texts (the platform's and the device's own).
    if [ -f "$build/src/application/tqa45-English.qm" ]; then
        cp "$build/src/application/tqa45-English.qm" "$fonts/languages/"
    elif [ -f "$build/tools/tqa45-English.qm" ]; then
        cp "$build/tools/tqa45-English.qm" "$fonts/languages/"
    fi
    # The language list shows each language by its own name (the first line
    # of <language>.utf8) and its flag (<language>_flag, a neutral label here).
    printf 'English\n' > "$fonts/languages/English.utf8"
    "$build/tools/corvane-picturegen" --flags "$fonts/languages" >/dev/null

    mkdir -p "$root/dev" "$root/proc" "$root/usr/sbin" \
             "$root/sys/bus/usb/drivers/usb-storage/1-1:1.0" "$root/USB" "$root/mnt/mmc"
    touch "$root/dev/watchdog"
    # The demonstration update (the English texts as a language package,
    # signed with the build's development key), on the stick where Update
    # finds it.
    mkdir -p "$root/USB/tqa45/updates"
    if [ -f "$build/demo-packages/tqa45-English.tar.sig" ]; then
        cp "$build/demo-packages/tqa45-English.tar" "$build/demo-packages/tqa45-English.tar.sig" \
           "$root/USB/tqa45/updates/"
    fi
    # The help file, on the stick where the device looks for it.
    mkdir -p "$root/USB/help"
    cp scripts/demo/help.xml "$root/USB/help/help.xml"
    printf '%s\n' "/dev/sda1 /USB vfat rw,noatime 0 0" "/dev/mmcblk0p1 /mnt/mmc vfat rw,noatime 0 0" \
        > "$root/proc/mounts"
    cat > "$root/usr/sbin/fw_printenv" <<'SCRIPT'
#!/bin/sh
[ "$1" = SerialNr ] && echo "SerialNr=00000000001" && exit 0
exit 1
SCRIPT
    chmod +x "$root/usr/sbin/fw_printenv"
}
