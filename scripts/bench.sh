#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs each of them twice: natively
# for the wall times, then under callgrind for instruction counts, which do
# not swing with the load of a shared machine. Sections a benchmark marks
# (bench/BenchSection.h) are reported per operation; a program without
# sections is reported as a whole. Nothing passes or fails on time.
#
# CORVANE_BENCH_CALLGRIND=0 skips the instruction counts; CORVANE_BENCH_FILTER
# (a regular expression) picks benchmark programs by name.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
CORVANE_PACKAGES+=(valgrind)
corvane_ensure_packages

build=${CORVANE_BENCH_BUILD:-build-bench}
callgrind=${CORVANE_BENCH_CALLGRIND:-1}
filter=${CORVANE_BENCH_FILTER:-.}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(corvane_jobs)"
export QT_QPA_PLATFORM=offscreen

# Prints "<section>: <instructions per op> instructions/op (<total>, <n> ops)"
# for every dump of a callgrind run.
report_dumps() {
    local out=$1 dump desc total ops name
    for dump in "$out".*; do
        [ -e "$dump" ] || continue
        desc=$(sed -n 's/^desc: Trigger: Client Request: section //p' "$dump")
        # "summary:" counts what ran between the section's zeroing and its
        # dump. "totals:" (the sum of the dump's cost lines) still holds cost
        # of work done before the zeroing in frames that were active then: a
        # section after 30000 appends read 3.6 times its own count there.
        total=$(sed -n 's/^summary: \([0-9]*\).*/\1/p' "$dump" | head -n1)
        [ -n "$desc" ] && [ -n "$total" ] || continue
        name=${desc% ops=*}
        ops=${desc##* ops=}
        awk -v n="$name" -v t="$total" -v o="$ops" \
            'BEGIN { printf (t / o < 100 ? "   %-34s %12.2f" : "   %-34s %12.0f") " instructions/op (%.0f in %.0f ops)\n", n, t / o, t, o }'
    done
}

run_callgrind() {
    local bench=$1 root out
    root=$(mktemp -d)
    out=$(mktemp -u)
    if DEVICE_ROOT=$root valgrind --tool=callgrind --callgrind-out-file="$out" \
        --dump-instr=no --compress-strings=no "$bench" >/dev/null 2>"$out.log"; then
        if ls "$out".* 2>/dev/null | grep -q "$out\.[0-9]"; then
            report_dumps "$out"
        else
            awk '/^totals:/ { printf "   %-34s %12.0f instructions\n", "whole program", $2; exit }' "$out"
        fi
    else
        echo "   (callgrind run failed, see $out.log)"
        return 0
    fi
    rm -rf "$root" "$out" "$out".* "$out.log"
}

status=0
while IFS= read -r bench; do
    name=$(basename "$bench")
    [[ $name =~ $filter ]] || continue
    echo "== $name"
    root=$(mktemp -d)
    DEVICE_ROOT=$root "$bench" || status=1
    rm -rf "$root"
    if [ "$callgrind" != 0 ]; then
        echo "-- $name under callgrind"
        run_callgrind "$bench"
    fi
done < <(find "$build/bench" -type f -name 'bench_*' -perm -u+x | sort)

# The start-up once more with a font set-up like the board's (the desktop's
# font configuration is a large share of the run above).
startup="$build/bench/bench_vlfstartup"
if [ -x "$startup" ] && [[ bench_vlfstartup =~ $filter ]]; then
    echo "== bench_vlfstartup, board's kind of fonts"
    root=$(mktemp -d)
    DEVICE_ROOT=$root CORVANE_BENCH_BOARD_FONTS=1 "$startup" || status=1
    rm -rf "$root"
    if [ "$callgrind" != 0 ]; then
        echo "-- bench_vlfstartup, board's kind of fonts, under callgrind"
        (export CORVANE_BENCH_BOARD_FONTS=1 && run_callgrind "$startup")
    fi
fi

# A configuration file of <values> values as the device keeps it (groups of
# 20 values of the four types), the same layout bench_config uses.
make_config_file() {
    awk -v values="$1" 'BEGIN {
        print "<!DOCTYPE XML-Configuration>"; print "<config>"
        for (g = 0; g < values / 20; ++g) {
            printf "  <key name=\"Group%d\">\n", g
            for (v = 0; v < 20; ++v) {
                if (v % 4 == 0)
                    printf "    <value name=\"Value%d\" type=\"long\" min=\"0\" max=\"1000\" step=\"1\">%d</value>\n", v, v
                else if (v % 4 == 1)
                    printf "    <value name=\"Value%d\" type=\"string\">text %d</value>\n", v, v
                else if (v % 4 == 2)
                    printf "    <value name=\"Value%d\" type=\"double\">%.16f</value>\n", v, v
                else
                    printf "    <value name=\"Value%d\" type=\"bool\">true</value>\n", v
            }
            print "  </key>"
        }
        print "</config>" }'
}

# Start-up of the run command: everything before its event loop starts, on a
# fresh device root and with a configuration file of 2000 values.
tool="$build/tools/corvane-core-services"
if [ "$callgrind" != 0 ] && [ -x "$tool" ] && [[ corvane-core-services =~ $filter ]]; then
    echo "== corvane-core-services start-up under callgrind"
    for values in 0 2000; do
        root=$(mktemp -d)
        out=$(mktemp -u)
        if [ "$values" -gt 0 ]; then
            mkdir -p "$root/appdata/config"
            make_config_file "$values" >"$root/appdata/config/TQA45.cfg.xml"
        fi
        if DEVICE_ROOT=$root valgrind --tool=callgrind --callgrind-out-file="$out" --dump-instr=no \
            --compress-strings=no --dump-before='QCoreApplication::exec*' "$tool" --seconds 1 \
            >/dev/null 2>"$out.log"; then
            first=$(ls "$out".* 2>/dev/null | grep "$out\.[0-9]" | sort -t. -k2 -n | head -n1)
            if [ -n "$first" ]; then
                awk -v label="start-up, $values config values" '/^totals:/ {
                    printf "   %-34s %12.0f instructions\n", label, $2; exit }' "$first"
            fi
        else
            echo "   (callgrind run failed, see $out.log)"
        fi
        rm -rf "$root"
        rm -f "$out" "$out".[0-9]* "$out.log" 2>/dev/null || true
    done
fi
exit $status
