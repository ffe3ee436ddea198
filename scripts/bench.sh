#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs each of them twice: natively
# for the wall times, then under callgrind for instruction counts, which do
# not swing with the load of a shared machine. Sections a benchmark marks
# (bench/BenchSection.h) are reported per operation; a program without
# sections is reported as a whole. Nothing passes or fails on time.
#
# CORVANE_BENCH_CALLGRIND=0 skips the instruction counts; CORVANE_BENCH_FILTER
# (a regular expression) picks benchmark programs by name;
# CORVANE_BENCH_TOLERANCE (per cent, default 5) is how far a section's per-op
# figures at two run lengths may differ before it is flagged;
# CORVANE_BENCH_BUILD_JOBS limits the build's jobs. The exit status is not
# about time: it is non-zero when a benchmark program fails or the counting
# misreads the calibration sections.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
CORVANE_PACKAGES+=(valgrind)
corvane_ensure_packages

build=${CORVANE_BENCH_BUILD:-build-bench}
callgrind=${CORVANE_BENCH_CALLGRIND:-1}
filter=${CORVANE_BENCH_FILTER:-.}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"${CORVANE_BENCH_BUILD_JOBS:-$(corvane_jobs)}"
export QT_QPA_PLATFORM=offscreen

# The dump files of a callgrind run ("<out>.<n>"), in the order written (the
# number, not the name: .10 comes after .9).
dumps_in_order() {
    local file
    for file in "$1".*; do
        [[ $file =~ \.([0-9]+)$ ]] && printf '%s\t%s\n' "${BASH_REMATCH[1]}" "$file"
    done | sort -n | cut -f2
}

# The tolerance, in per cent, within which a section's per-op figures at n and
# 2n ops must agree.
tolerance=${CORVANE_BENCH_TOLERANCE:-5}
calibration_failed=0

# Prints one line per section of a callgrind run (bench/BenchSection.h): the
# dumps "section <name> ops=<n> run=<k>/3" of a section measured at two
# lengths give (cost(2n) - cost(n)) / n from the second and third run; the
# first run's excess over the second is lazy initialisation. A section whose
# per-op figures cost(n)/n and cost(2n)/2n differ by more than the tolerance
# is flagged "CHECK" with its fixed cost per run (2 cost(n) - cost(2n); a
# negative one is a cost per op that grows along the run). A section dumped
# at one length is reported as such, not checked. A name ending in
# "[expect <x>]" (bench_calibration) is compared with x.
#
# Every section starts with a dump that resets all threads' counters, so a
# dump's "summary:" holds what all threads did in the section and nothing
# else ("summary:" after ZERO_STATS kept the other threads' work since the
# program started; "totals:" likewise).
report_dumps() {
    local out=$1 dump desc total
    for dump in $(dumps_in_order "$out"); do
        desc=$(sed -n 's/^desc: Trigger: Client Request: section //p' "$dump")
        total=$(sed -n 's/^summary: \([0-9]*\).*/\1/p' "$dump" | head -n1)
        [ -n "$desc" ] && [ -n "$total" ] || continue
        printf '%s\t%s\n' "$desc" "$total"
    done | awk -F'\t' -v tol="$tolerance" '
        function fmt(x) { return (x < 100 && x > -100) ? sprintf("%.2f", x) : sprintf("%.0f", x) }
        {
            desc = $1; cost = $2; run = ""
            if (match(desc, / run=[0-9]+\/3$/)) {
                run = substr(desc, RSTART + 5, 1); desc = substr(desc, 1, RSTART - 1)
            }
            ops = desc; sub(/.* ops=/, "", ops)
            name = desc; sub(/ ops=[0-9.]+$/, "", name)
            if (!(name in seen)) { seen[name] = 1; order[++count] = name }
            if (run == "") { single[name] = cost; sops[name] = ops }
            else { c[name, run] = cost; o[name, run] = ops }
        }
        END {
            for (k = 1; k <= count; ++k) {
                name = order[k]
                if (name in single) {
                    per = single[name] / sops[name]
                    printf "   %-50s %12s instructions/op  (%s ops at one length: not checked)\n", name, fmt(per), sops[name]
                } else if (((name, 3) in c) && ((name, 2) in c) && ((name, 1) in c)) {
                    n = o[name, 2]
                    per = (c[name, 3] - c[name, 2]) / n
                    atN = c[name, 2] / n; at2N = c[name, 3] / (2 * n)
                    lazy = c[name, 1] - c[name, 2]
                    fixed = 2 * c[name, 2] - c[name, 3]
                    dev = at2N != 0 ? 100 * (atN - at2N) / at2N : 0
                    note = sprintf("n=%d: %s/op, 2n: %s/op", n, fmt(atN), fmt(at2N))
                    if (dev > tol || dev < -tol)
                        note = note sprintf("; CHECK: %+.1f%% apart, fixed cost %.0f per run", dev, fixed)
                    else
                        note = note sprintf("; agree within %s%%", tol)
                    if (lazy > 0.01 * c[name, 2] && lazy > 1000)
                        note = note sprintf("; first run +%.0f (lazy initialisation)", lazy)
                    printf "   %-50s %12s instructions/op  (%s)\n", name, fmt(per), note
                } else {
                    printf "   %-50s incomplete runs\n", name
                    per = ""
                }
                if (match(name, /\[expect [0-9.]+\]$/)) {
                    want = substr(name, RSTART + 8, RLENGTH - 9) + 0
                    if (per == "" || per - want > 0.05 * want / 100 + 0.01 || want - per > 0.05 * want / 100 + 0.01) {
                        printf "   CALIBRATION OFF: %s read %s, not %s: the figures below are not to be trusted\n", name, per, want
                        bad = 1
                    }
                }
            }
            exit bad
        }' || calibration_failed=1
}

run_callgrind() {
    local bench=$1 root out
    root=$(mktemp -d)
    out=$(mktemp -u)
    if DEVICE_ROOT=$root valgrind --tool=callgrind --callgrind-out-file="$out" \
        --dump-instr=no --compress-strings=no "$bench" >/dev/null 2>"$out.log"; then
        if [ -n "$(dumps_in_order "$out")" ]; then
            report_dumps "$out"
        else
            awk '/^totals:/ { printf "   %-50s %12.0f instructions (no sections: start-up and set-up included)\n", "whole program", $2; exit }' "$out"
        fi
    else
        echo "   (callgrind run failed, see $out.log)"
        return 0
    fi
    rm -rf "$root" "$out" "$out".* "$out.log"
}

status=0
# The counting itself first: sections of a known cost must read it.
calibration="$build/bench/bench_calibration"
if [ "$callgrind" != 0 ] && [ -x "$calibration" ]; then
    echo "-- bench_calibration under callgrind (the counting checked on known costs)"
    run_callgrind "$calibration"
fi

while IFS= read -r bench; do
    name=$(basename "$bench")
    [[ $name =~ $filter ]] || continue
    [ "$name" != bench_calibration ] || continue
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
            first=$(dumps_in_order "$out" | head -n1)
            if [ -n "$first" ]; then
                awk -v label="start-up, $values config values" '/^totals:/ {
                    printf "   %-50s %12.0f instructions\n", label, $2; exit }' "$first"
            fi
        else
            echo "   (callgrind run failed, see $out.log)"
        fi
        rm -rf "$root"
        rm -f "$out" "$out".[0-9]* "$out.log" 2>/dev/null || true
    done
fi
if [ "$calibration_failed" != 0 ]; then
    echo "The calibration sections did not read their known cost: the instruction counts are off."
    status=1
fi
exit $status
