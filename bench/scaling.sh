#!/usr/bin/env bash
# How the drawing scales with the cores, run by hand, never from ctest:
#   bench/scaling.sh [-n N] [-l CPUS] [-s SECTIONS] [BUILD_DIR]
# Prints tables of ratios, medians of N runs (default 9) with processor
# times, for 1, 2, 4, 8 and all threads (or cores):
#   inproc   bench/scaling_bench: the drawing alone, in one process, against
#            the plain double loop (both pictures, 1680 x 1000)
#   process  kelmaro-render as a whole process, 4096 x 4096, no output:
#            speed-up T1 / TN and parallel efficiency T1 / (N TN)
#   poster   a 16384 x 16384 PNG poster on all cores against the same
#            drawing with no output
#   peer     kelmaro-render --out x.png at 1680 x 1000 against xaos -render
#            of the same view and size (skipped without xaos), on 2 cores
#            and on all
#   window   bench/window_draw.sh: the real program maximised under
#            openbox on 2, 4 and all cores (needs Xvfb, openbox, xdotool, ...
#            and a build with its tests, such as build/test)
# -s picks sections (comma list; default all of them). -l CPUS keeps the
# given CPUs busy meanwhile (one busy loop pinned to each, e.g. -l 8-14 for
# half of a 15-core machine), to see the drawing under load; the loops end
# with the script. Check /proc/loadavg first: others' work disturbs the
# wall times (less so the processor times). BUILD_DIR: default build/rel.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
runs=9
load=""
sections=inproc,process,poster,peer,window
while getopts "n:l:s:" opt; do
    case $opt in
    n) runs=$OPTARG ;;
    l) load=$OPTARG ;;
    s) sections=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
build=$(realpath "${1:-$here/../build/rel}")
render="$build/app/kelmaro-render"
[ -x "$render" ] && [ -x "$build/bench/scaling_bench" ] || { echo "no kelmaro-render or scaling_bench in $build" >&2; exit 1; }
all=$(nproc)
lastcpu=$((all - 1))

work=$(mktemp -d)
busy=()
cleanup() {
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# CPU list "a-b,c" -> one CPU per line.
expand() { tr ',' '\n' <<<"$1" | awk -F- '{ if (NF == 2) for (i = $1; i <= $2; ++i) print i; else print $1 }'; }
if [ -n "$load" ]; then
    for cpu in $(expand "$load"); do
        taskset -c "$cpu" sh -c 'while :; do :; done' &
        busy+=($!)
    done
    echo "busy loops on CPUs $load"
fi
echo "machine: $all processors; load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
has() { [[ ",$sections," == *",$1,"* ]]; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# Runs the command N times (after one untimed run), appending "wall cpu" lines to $1.
timed() {
    local out=$1
    shift
    "$@" >/dev/null 2>&1 || true
    for _ in $(seq "$runs"); do
        /usr/bin/time -f "%e %U %S" -o "$work/t" "$@" >/dev/null 2>&1
        awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/t" >>"$out"
    done
}
wall() { awk '{ print $1 }' "$1" | median; }
cpu() { awk '{ print $2 }' "$1" | median; }

counts="1 2 4 8 $all"
if has inproc; then
    echo
    echo "== In one process: the drawing alone (bench/scaling_bench), 1680 x 1000"
    "$build/bench/scaling_bench" --rounds "$runs" --threads "1,2,4,8,$all"
fi

if has process; then
    echo
    echo "== kelmaro-render as a whole process, 4096 x 4096, no output; threads N on CPUs 0..N-1"
    printf '%-24s %7s %8s %8s %9s %10s\n' picture threads "wall s" "cpu s" speed-up efficiency
    for example in "Apfelmänchen Standart" "Spiralnebel 1"; do
        for n in $counts; do
            : >"$work/p$n"
        done
        # Interleaved: each round runs every count once.
        for _ in $(seq "$runs"); do
            for n in $counts; do
                /usr/bin/time -f "%e %U %S" -o "$work/t" taskset -c "0-$((n - 1))" "$render" --example "$example" \
                    --size 4096x4096 --threads "$n" --quiet >/dev/null 2>&1
                awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/t" >>"$work/p$n"
            done
        done
        t1=$(wall "$work/p1")
        for n in $counts; do
            w=$(wall "$work/p$n")
            printf '%-24s %7d %8.3f %8.3f %9.2f %10.2f\n' "$example" "$n" "$w" "$(cpu "$work/p$n")" \
                "$(ratio "$t1" "$w")" "$(awk -v a="$t1" -v b="$w" -v n="$n" 'BEGIN { print a / (n * b) }')"
        done
    done
fi

if has poster; then
    echo
    echo "== A 16384 x 16384 PNG poster on all $all cores, default example"
    : >"$work/none"
    : >"$work/png"
    saved=$runs
    runs=$(((runs + 2) / 3))
    timed "$work/none" "$render" --size 16384x16384 --quiet
    timed "$work/png" "$render" --size 16384x16384 --quiet --out "$work/poster.png"
    runs=$saved
    printf 'no output %.3f s, PNG %.3f s: PNG / no output %s\n' "$(wall "$work/none")" "$(wall "$work/png")" \
        "$(ratio "$(wall "$work/png")" "$(wall "$work/none")")"
fi

if has peer; then
    echo
    if command -v xaos >/dev/null; then
        echo "== The peer: kelmaro-render --out x.png against xaos -render, same view, 1680 x 1000, whole process"
        printf '(initstate)\n(formula '"'"'mandel)\n(maxiter 255)\n(view -0.5 0 3.04 3)\n(wait)\n' >"$work/view.xaf"
        for cpus in 0,1 "0-$lastcpu"; do
            : >"$work/k"
            : >"$work/x"
            for _ in $(seq "$runs"); do
                /usr/bin/time -f "%e %U %S" -o "$work/t" taskset -c "$cpus" "$render" \
                    --example "Apfelmänchen Standart" --size 1680x1000 --quiet --out "$work/k.png" >/dev/null 2>&1
                awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/t" >>"$work/k"
                (cd "$work" && QT_QPA_PLATFORM=offscreen /usr/bin/time -f "%e %U %S" -o "$work/t" taskset -c "$cpus" xaos -render view.xaf \
                    -size 1680x1000 -alwaysrecalc -basename xaos >/dev/null 2>&1)
                awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/t" >>"$work/x"
            done
            printf 'CPUs %-6s kelmaro-render %.3f s, xaos %.3f s: kelmaro / xaos %s\n' "$cpus" "$(wall "$work/k")" \
                "$(wall "$work/x")" "$(ratio "$(wall "$work/k")" "$(wall "$work/x")")"
        done
    else
        echo "== The peer: xaos is not installed (apt-get install xaos), skipped"
    fi
fi

if has window; then
    echo
    if [ -x "$build/tests/e2e/kelmaro_layout_points" ]; then
        echo "== The window: the real program maximised on 1920 x 1080 under openbox, default drawing"
        for cpus in 0,1 0-3 "0-$lastcpu"; do
            line=$("$here/window_draw.sh" -n "$runs" -c "$cpus" -o "$work/window.png" "$build/app/kelmaro" | grep '^median')
            echo "CPUs $cpus: $line"
        done
    else
        echo "== The window: $build is built without its tests (no layout program), skipped"
    fi
fi
