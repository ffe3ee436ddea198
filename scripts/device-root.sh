# The board's file system stood in for by a folder (DEVICE_ROOT): sourced by
# run.sh, remote-soak.sh and kill-soak.sh.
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

# The safety circuit's GPIO lines with every input closed: the inputs in
# element order (0 InterlockKey ... 9 HvOn; 1 is closed), then the driver
# output.
#
#   corvane_close_safety_inputs <device root>
corvane_close_safety_inputs() {
    local gpio="$1/sys/class/gpio" pin
    mkdir -p "$gpio"
    : > "$gpio/export"; : > "$gpio/unexport"
    for pin in 49 50 46 51 53 111 54 105 52 58; do
        mkdir -p "$gpio/gpio$pin"
        echo in > "$gpio/gpio$pin/direction"
        echo 1 > "$gpio/gpio$pin/value"
    done
    mkdir -p "$gpio/gpio110"
    echo out > "$gpio/gpio110/direction"
    echo 0 > "$gpio/gpio110/value"
}

# A free TCP port on the loopback address.
corvane_free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The live configuration of a soak: the remote server on that port, and no
# panic stop when a client's link closes.
#
#   corvane_soak_config <device root> <port>
corvane_soak_config() {
    mkdir -p "$1/appdata/config"
    cat > "$1/appdata/config/TQA45.cfg.xml" <<XML
<!DOCTYPE XML-Configuration>
<config>
  <key name="Settings">
    <value name="NRPPort" type="long" min="0" max="65535" step="1">$2</value>
    <value name="NRPClosePanicLevel" type="long">0</value>
  </key>
</config>
XML
}

# The sanitizers' options as the tests run with them (cmake/CorvaneTesting.cmake),
# their reports written to files <prefix>.<pid>.
#
#   corvane_sanitizer_reports <prefix>
corvane_sanitizer_reports() {
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:malloc_context_size=2:log_path=$1
    export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:log_path=$1
}
