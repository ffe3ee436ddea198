#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs each of them twice: natively
# for the wall times, then under callgrind for instruction counts, which do
# not swing with the load of a shared machine. Sections a benchmark marks
# (bench/BenchSection.h) are reported per operation; a program without
# sections is reported as a whole. Nothing passes or fails on time.
#
# scripts/bench.sh --table runs only the callgrind part, several programs at
# a time, and prints the README's table of instruction counts (markdown, with
# the commit it was measured on): every section of every program that marks
# sections, the device program's start-up on configurations of several sizes
# and its running test at several lengths. It takes a few minutes.
# scripts/bench.sh --readme writes that table into README.md in place of the
# one there.
#
# CORVANE_BENCH_CALLGRIND=0 skips the instruction counts; CORVANE_BENCH_FILTER
# (a regular expression) picks benchmark programs by name;
# CORVANE_BENCH_TOLERANCE (per cent, default 5) is how far a section's per-op
# figures at two run lengths may differ before it is flagged;
# CORVANE_BENCH_BUILD_JOBS limits the build's jobs, CORVANE_BENCH_JOBS the
# callgrind runs of --table at a time (default: half the cores). The exit
# status is not about time: it is non-zero when a benchmark program fails or
# the counting misreads the calibration sections.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
CORVANE_PACKAGES+=(valgrind)
corvane_ensure_packages

usage() {
    echo "usage: scripts/bench.sh [--table | --readme]" >&2
    exit 2
}
[ $# -le 1 ] || usage
# --readme: the table of --table written into README.md between its markers,
# only when every run went through.
if [ "${1:-}" = --readme ]; then
    begin='<!-- scripts/bench.sh --readme: table begins -->'
    end='<!-- scripts/bench.sh --readme: table ends -->'
    if ! grep -qxF "$begin" README.md || ! grep -qxF "$end" README.md; then
        echo "README.md lacks the table's markers" >&2
        exit 1
    fi
    measured=$(mktemp)
    if ! bash scripts/bench.sh --table >"$measured"; then
        cat "$measured"
        rm -f "$measured"
        echo "A run failed: README.md is left as it was" >&2
        exit 1
    fi
    awk -v begin="$begin" -v end="$end" -v measured="$measured" '
        $0 == begin { print; while ((getline line < measured) > 0) print line; skip = 1; next }
        $0 == end { skip = 0 }
        !skip' README.md >README.md.new
    mv README.md.new README.md
    rm -f "$measured"
    echo "README.md: table written"
    exit 0
fi
table=0
if [ "${1:-}" = --table ]; then
    table=1
elif [ $# -gt 0 ]; then
    usage
fi
build=${CORVANE_BENCH_BUILD:-build-bench}
callgrind=${CORVANE_BENCH_CALLGRIND:-1}
filter=${CORVANE_BENCH_FILTER:-.}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=ON >/dev/null
# The table goes to the standard output alone.
cmake --build "$build" -j"${CORVANE_BENCH_BUILD_JOBS:-$(corvane_jobs)}" >&$((table ? 2 : 1))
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

# Reads "<description>\t<instructions>" lines of one program's sections and
# prints one line per section: plain text (format=text) or a row of the
# README's table (format=markdown, the program's name in the first column).
#
# - "<name> ops=<n> run=<k>/3" (BenchSection::lengths): n ops once to warm
#   up, n again and 2n. The figure is (cost(2n) - cost(n)) / n; the first
#   run's excess over the second is lazy initialisation. A section whose
#   per-op figures cost(n)/n and cost(2n)/2n differ by more than the
#   tolerance is flagged "CHECK" with its fixed cost per run (2 cost(n) -
#   cost(2n); a negative one is a cost per op that grows along the run).
# - "<name> ops=<x>" at several x (a running test of several lengths, a
#   start-up on configurations of several sizes): the cost per added op is
#   the slope of the least-squares line through the points, the fixed cost
#   its value at 0 ops; each length's own count is listed, and the cost per
#   op between each two lengths (where they differ, the cost is not one per
#   op: the first second of a test costs more than the later ones, say).
# - "<name> ops=<x>" once: reported as such, not checked.
# A name ending in "[expect <x>]" (bench_calibration) is compared with x.
summarise() {
    local program=$1 format=$2
    awk -F'\t' -v tol="$tolerance" -v format="$format" -v program="$program" '
        function fmt(x) { return (x < 100 && x > -100) ? sprintf("%.2f", x) : sprintf("%.0f", x) }
        # Instructions for a reader: 745 k, 141.9 M.
        function human(x,   a) {
            a = x < 0 ? -x : x
            if (a >= 1e9) return sprintf("%.2f G", x / 1e9)
            if (a >= 1e6) return sprintf("%.1f M", x / 1e6)
            if (a >= 1e4) return sprintf("%.1f k", x / 1e3)
            return fmt(x)
        }
        function row(name, per, note) {
            if (format == "markdown")
                printf "| %s | %s | %s | %s |\n", program, name, per == "" ? "–" : human(per), note
            else
                printf "   %-50s %12s instructions/op  (%s)\n", name, per == "" ? "-" : fmt(per), note
        }
        {
            desc = $1; cost = $2; run = ""
            if (match(desc, / run=[0-9]+\/3$/)) {
                run = substr(desc, RSTART + 5, 1); desc = substr(desc, 1, RSTART - 1)
            }
            ops = desc; sub(/.* ops=/, "", ops)
            name = desc; sub(/ ops=[0-9.]+$/, "", name)
            if (!(name in seen)) { seen[name] = 1; order[++count] = name }
            if (run == "") { n = ++points[name]; px[name, n] = ops + 0; py[name, n] = cost + 0 }
            else { c[name, run] = cost; o[name, run] = ops }
        }
        END {
            for (k = 1; k <= count; ++k) {
                name = order[k]
                per = ""
                if (points[name] == 1) {
                    if (px[name, 1] > 0) per = py[name, 1] / px[name, 1]
                    row(name, per, sprintf("%s ops at one length: not checked", px[name, 1]))
                } else if (points[name] > 1) {
                    m = points[name]; sx = sy = sxx = sxy = 0; list = ""; costs = ""
                    for (i = 1; i <= m; ++i) {
                        sx += px[name, i]; sy += py[name, i]
                        sxx += px[name, i] * px[name, i]; sxy += px[name, i] * py[name, i]
                        list = list (i > 1 ? " / " : "") px[name, i]
                        costs = costs (i > 1 ? " / " : "") human(py[name, i])
                    }
                    d = m * sxx - sx * sx
                    per = d != 0 ? (m * sxy - sx * sy) / d : 0
                    fixed = (sy - per * sx) / m
                    steps = ""
                    for (i = 2; i <= m; ++i) {
                        dx = px[name, i] - px[name, i - 1]
                        steps = steps (i > 2 ? ", " : "") sprintf("%s to %s: %s", px[name, i - 1], px[name, i], \
                            dx != 0 ? human((py[name, i] - py[name, i - 1]) / dx) : "-")
                    }
                    row(name, per, sprintf("per added op (fit); cost at 0 ops %s; at %s ops: %s; per op from %s", \
                        human(fixed), list, costs, steps))
                } else if (((name, 3) in c) && ((name, 2) in c) && ((name, 1) in c)) {
                    n = o[name, 2]
                    per = (c[name, 3] - c[name, 2]) / n
                    atN = c[name, 2] / n; at2N = c[name, 3] / (2 * n)
                    lazy = c[name, 1] - c[name, 2]
                    fixed = 2 * c[name, 2] - c[name, 3]
                    dev = at2N != 0 ? 100 * (atN - at2N) / at2N : 0
                    note = sprintf("n=%d: %s/op, 2n: %s/op", n, human(atN), human(at2N))
                    if (dev > tol || dev < -tol)
                        note = note sprintf("; CHECK: %+.1f%% apart, fixed cost %s per run", dev, human(fixed))
                    else
                        note = note sprintf("; agree within %s%%", tol)
                    if (lazy > 0.01 * c[name, 2] && lazy > 1000)
                        note = note sprintf("; first run +%s (lazy initialisation)", human(lazy))
                    row(name, per, note)
                } else {
                    row(name, "", "incomplete runs")
                }
                if (match(name, /\[expect [0-9.]+\]$/)) {
                    want = substr(name, RSTART + 8, RLENGTH - 9) + 0
                    if (per == "" || per - want > 0.05 * want / 100 + 0.01 || want - per > 0.05 * want / 100 + 0.01) {
                        printf "   CALIBRATION OFF: %s read %s, not %s: the figures are not to be trusted\n", name, per, want
                        bad = 1
                    }
                }
            }
            exit bad
        }'
}

# The "<description>\t<instructions>" lines of a callgrind run's section
# dumps ("section <description>"). Every section starts with a dump that
# resets all threads' counters, so a dump's "summary:" holds what all threads
# did in the section and nothing else ("summary:" after ZERO_STATS kept the
# other threads' work since the program started; "totals:" likewise).
section_costs() {
    local out=$1 dump desc total
    for dump in $(dumps_in_order "$out"); do
        desc=$(sed -n 's/^desc: Trigger: Client Request: section //p' "$dump")
        total=$(sed -n 's/^summary: \([0-9]*\).*/\1/p' "$dump" | head -n1)
        [ -n "$desc" ] && [ -n "$total" ] || continue
        printf '%s\t%s\n' "$desc" "$total"
    done
}

# Runs a program under callgrind on a fresh device root (its environment as
# given) and writes its section lines (section_costs) to the standard output;
# "whole\t<instructions>" for a program without sections. Non-zero when the
# program failed; its log is then kept.
callgrind_costs() {
    local bench=$1 root out
    root=$(mktemp -d)
    out=$(mktemp -u)
    if ! DEVICE_ROOT=$root valgrind --tool=callgrind --callgrind-out-file="$out" \
        --dump-instr=no --compress-strings=no "$bench" >/dev/null 2>"$out.log"; then
        echo "   (callgrind run of $(basename "$bench") failed, see $out.log)" >&2
        rm -rf "$root"
        return 1
    fi
    if [ -n "$(dumps_in_order "$out")" ]; then
        section_costs "$out"
    else
        awk '/^totals:/ { printf "whole\t%s\n", $2; exit }' "$out"
    fi
    rm -rf "$root" "$out" "$out".* "$out.log"
}

run_callgrind() {
    local bench=$1 costs
    costs=$(callgrind_costs "$bench") || { echo "   (callgrind run failed)"; return 0; }
    if [[ $costs == whole$'\t'* ]]; then
        printf '   %-50s %12.0f instructions (no sections: start-up and set-up included)\n' \
            "whole program" "${costs#whole$'\t'}"
    else
        printf '%s\n' "$costs" | summarise "$(basename "$bench")" text || calibration_failed=1
    fi
}

# The start-up of the device program (bench_vlfstartup) on configuration
# files of these many values besides its own, one process each.
startup_values=(0 1000 2000 4000)

# Start-up of the run command (corvane-core-services): everything before its
# event loop starts, on a fresh device root and with a configuration file of
# <values> values (bench/BenchConfigFile.h's layout: groups of 20 values of the
# four types), as "<description>\t<instructions>".
core_services_costs() {
    local values=$1 tool=$2 root out first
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
        [ -z "$first" ] || awk -v values="$values" '/^totals:/ {
            printf "corvane-core-services start-up, per config value ops=%d\t%s\n", values, $2; exit }' "$first"
    else
        echo "   (callgrind run of corvane-core-services failed, see $out.log)" >&2
    fi
    rm -rf "$root"
    rm -f "$out" "$out".[0-9]* "$out.log" 2>/dev/null || true
}

# A configuration file of <values> values as the device keeps it (groups of
# 20 values of the four types), the layout of bench/BenchConfigFile.h.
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

# The device program's start-up on a configuration of <values> values, as
# "<description>\t<instructions>" (ops: the values); with the board's fonts
# when asked (ops: the one start-up).
startup_costs() {
    local values=$1 fonts=${2:-0} label ops=$1
    label="start-up to idle paint, per config value"
    if [ "$fonts" != 0 ]; then
        label="start-up to idle paint, board's fonts, $values config values"
        ops=1
    fi
    CORVANE_BENCH_CONFIG_VALUES=$values CORVANE_BENCH_BOARD_FONTS=$fonts \
        callgrind_costs "$build/bench/bench_vlfstartup" |
        awk -F'\t' -v label="$label" -v ops="$ops" \
            '$1 ~ /^start-up to idle paint/ { printf "%s ops=%d\t%s\n", label, ops, $2 }'
}

if [ "$table" = 1 ]; then
    # Every callgrind run in a process of its own, several at a time; the
    # table in the order of the programs' names.
    command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; exit 1; }
    jobs=${CORVANE_BENCH_JOBS:-$(( ($(corvane_jobs) + 1) / 2 ))}
    work=$(mktemp -d)
    started=$SECONDS
    mapfile -t programs < <(find "$build/bench" -type f -name 'bench_*' -perm -u+x | sort)
    failed=0
    run_job() { # <file> <command...>: the command's output into the file
        local file=$1
        shift
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
        ( "$@" >"$file" || echo failed >"$file.failed" ) &
    }
    for bench in "${programs[@]}"; do
        name=$(basename "$bench")
        [[ $name =~ $filter ]] || continue
        case $name in
        # Latencies and wall times only: nothing to count.
        bench_faultmatrix | bench_platform) continue ;;
        bench_vlfstartup)
            for values in "${startup_values[@]}"; do
                run_job "$work/$name.$values" startup_costs "$values"
            done
            run_job "$work/$name.fonts" startup_costs 0 1
            ;;
        *) run_job "$work/$name" callgrind_costs "$bench" ;;
        esac
    done
    tool="$build/tools/corvane-core-services"
    if [ -x "$tool" ] && [[ corvane-core-services =~ $filter ]]; then
        for values in 0 2000; do
            run_job "$work/zz-core-services.$values" core_services_costs "$values" "$tool"
        done
    fi
    wait
    commit=$(git rev-parse --short HEAD 2>/dev/null || echo "unknown")
    dirty=""
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1 && ! git diff --quiet HEAD -- src bench tools 2>/dev/null; then
        dirty=" (with changes not committed)"
    fi
    echo "Instruction counts (callgrind) measured on commit $commit$dirty with \`scripts/bench.sh --table\`:"
    echo
    echo "| Program | Section | Instructions per op | Lengths and checks |"
    echo "|---|---|---:|---|"
    # One program's lines together: the start-up's processes and the core
    # services' make one program each.
    for group in $(find "$work" -type f ! -name '*.failed' -printf '%f\n' | sed 's/\..*//' | sort -u); do
        if compgen -G "$work/$group.failed" >/dev/null || compgen -G "$work/$group.*.failed" >/dev/null; then
            echo "| ${group#zz-} | (a run failed) | – | – |"
            failed=1
            continue
        fi
        costs=$(cat "$work/$group" "$work/$group".* 2>/dev/null | grep -v '^whole' || true)
        [ -n "$costs" ] || continue
        printf '%s\n' "$costs" | summarise "${group#zz-}" markdown || calibration_failed=1
    done
    rm -rf "$work"
    echo
    echo "($(( SECONDS - started )) s for the callgrind runs, $jobs at a time.)"
    if [ "$calibration_failed" != 0 ]; then
        echo "The calibration sections did not read their known cost: the instruction counts are off."
        exit 1
    fi
    exit "$failed"
fi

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
        if [ "$name" = bench_vlfstartup ]; then
            for values in "${startup_values[@]}"; do startup_costs "$values"; done |
                summarise "$name" text || calibration_failed=1
        else
            run_callgrind "$bench"
        fi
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
        startup_costs 0 1 | summarise bench_vlfstartup text || calibration_failed=1
    fi
fi

# Start-up of the run command: everything before its event loop starts, on a
# fresh device root and with configuration files of 0 and 2000 values.
tool="$build/tools/corvane-core-services"
if [ "$callgrind" != 0 ] && [ -x "$tool" ] && [[ corvane-core-services =~ $filter ]]; then
    echo "== corvane-core-services start-up under callgrind"
    for values in 0 2000; do core_services_costs "$values" "$tool"; done |
        summarise corvane-core-services text || calibration_failed=1
fi
if [ "$calibration_failed" != 0 ]; then
    echo "The calibration sections did not read their known cost: the instruction counts are off."
    status=1
fi
exit $status
