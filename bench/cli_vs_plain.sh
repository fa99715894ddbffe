#!/usr/bin/env bash
# kelmaro-render as a whole process against plain_render (the plain
# double-precision loop on one thread), both writing the W x H values of the
# same drawing. The two run alternately, N times each per picture, so that a
# change of the machine's load hits both alike; printed are the medians of
# the wall times in seconds and kelmaro-render's share of plain_render's.
#
# Run by hand, never from ctest, with nothing else running:
#   bench/cli_vs_plain.sh [-n N] [-s WxH] [-c CPUS] [-t THREADS] [BUILD_DIR]
# Defaults: N 21, 1680x1000, CPUs 6,7 (two cores, the target machine's
# count), as many renderer threads as CPUs, BUILD_DIR build/rel.
set -euo pipefail

runs=21
size=1680x1000
cpus=6,7
threads=""
while getopts "n:s:c:t:" opt; do
    case $opt in
    n) runs=$OPTARG ;;
    s) size=$OPTARG ;;
    c) cpus=$OPTARG ;;
    t) threads=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
build=$(realpath "${1:-$(dirname "$0")/../build/rel}")
render="$build/app/kelmaro-render"
plain="$build/bench/plain_render"
[ -x "$render" ] && [ -x "$plain" ] || { echo "no kelmaro-render or plain_render in $build" >&2; exit 1; }
[ -n "$threads" ] || threads=$(awk -F, '{print NF}' <<<"$cpus")

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Wall time of one run in seconds (the shell's clock, microseconds).
timed() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "size $size, CPUs $cpus, kelmaro-render --threads $threads, $runs runs each, medians in s"
printf '%-24s %10s %10s %8s\n' picture plain render ratio
for example in "Apfelmänchen Standart" "Spiralnebel 1"; do
    : >"$out/plain.txt"
    : >"$out/render.txt"
    # One untimed pair first: the programs and the files' pages are then in memory.
    taskset -c "$cpus" "$plain" --example "$example" --size "$size" --values "$out/plain.values" >/dev/null
    taskset -c "$cpus" "$render" --example "$example" --size "$size" --threads "$threads" --quiet \
        --values "$out/render.values"
    for _ in $(seq "$runs"); do
        timed taskset -c "$cpus" "$plain" --example "$example" --size "$size" \
            --values "$out/plain.values" >>"$out/plain.txt"
        timed taskset -c "$cpus" "$render" --example "$example" --size "$size" --threads "$threads" \
            --quiet --values "$out/render.values" >>"$out/render.txt"
    done
    p=$(median <"$out/plain.txt")
    r=$(median <"$out/render.txt")
    printf '%-24s %10.4f %10.4f %8.3f\n' "$example" "$p" "$r" "$(awk -v a="$r" -v b="$p" 'BEGIN { print a / b }')"
done
