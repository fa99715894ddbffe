#!/usr/bin/env bash
# The cost of writing the PNG file: kelmaro-render as a whole process drawing
# a picture with no output against the same drawing written to a PNG file
# (and, with -b, to a BMP file), alternately N times each, pinned to the CPUs
# given; printed are the medians of the wall times in seconds and the ratios
# to the drawing with no output. With -x, the 1680 x 1000 default view is
# also timed against the peer `xaos -render` (where it is installed; never
# needed to build or test) on the same view and size.
#
# Run by hand, never from ctest:
#   bench/png_poster.sh [-n N] [-s WxH] [-c CPUS] [-e EXAMPLE] [-b] [-x] [BUILD_DIR [OTHER_BUILD_DIR]]
# Defaults: N 7, 16384x16384, all CPUs, the first example, BUILD_DIR
# build/rel. With OTHER_BUILD_DIR, its kelmaro-render is timed too, in the
# same rounds (A/B against an older build).
set -euo pipefail

runs=7
size=16384x16384
cpus=$(taskset -pc $$ | sed 's/.*: //')
example="Apfelmänchen Standart"
bmp=false
xaos=false
while getopts "n:s:c:e:bx" opt; do
    case $opt in
    n) runs=$OPTARG ;;
    s) size=$OPTARG ;;
    c) cpus=$OPTARG ;;
    e) example=$OPTARG ;;
    b) bmp=true ;;
    x) xaos=true ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
builds=("$(realpath "${1:-$(dirname "$0")/../build/rel}")")
[ $# -ge 2 ] && builds+=("$(realpath "$2")")
for build in "${builds[@]}"; do
    [ -x "$build/app/kelmaro-render" ] || { echo "no kelmaro-render in $build" >&2; exit 1; }
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Wall time of one run in seconds (the shell's clock, microseconds).
timed() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# cases: name and the arguments after the common ones.
declare -a names=() argsets=()
for b in "${!builds[@]}"; do
    tag=""
    [ ${#builds[@]} -gt 1 ] && tag="[$b] "
    names+=("${tag}no output") && argsets+=("$b|")
    names+=("${tag}png") && argsets+=("$b|--out $out/x$b.png")
    $bmp && names+=("${tag}bmp") && argsets+=("$b|--out $out/x$b.bmp")
done

run_case() {
    local b=${1%%|*} extra=${1#*|}
    # shellcheck disable=SC2086
    timed taskset -c "$cpus" "${builds[$b]}/app/kelmaro-render" --example "$example" --size "$size" --quiet $extra
}

echo "load $(cut -d' ' -f1-3 /proc/loadavg), CPUs $cpus, $example at $size, $runs runs each, medians in s"
for i in "${!names[@]}"; do : >"$out/t$i"; done
for i in "${!names[@]}"; do run_case "${argsets[$i]}" >/dev/null; done # untimed: pages and files warm
for _ in $(seq "$runs"); do
    for i in "${!names[@]}"; do run_case "${argsets[$i]}" >>"$out/t$i"; done
done
printf '%-22s %10s %8s\n' case seconds ratio
for i in "${!names[@]}"; do
    m=$(median <"$out/t$i")
    [ "${argsets[$i]#*|}" = "" ] && base=$m
    printf '%-22s %10.4f %8.3f\n' "${names[$i]}" "$m" "$(awk -v a="$m" -v b="$base" 'BEGIN { print a / b }')"
done

if $xaos; then
    if ! command -v xaos >/dev/null; then
        echo "xaos is not installed: no comparison with it"
        exit 0
    fi
    # The default view (-2.02 .. 1.02, -1.5 .. 1.5) in plain doubles, one frame, written as a PNG file.
    printf "(initstate)\n(formula 'mandel)\n(maxiter 255)\n(view -0.5 0 3.04 3)\n(wait)\n" >"$out/view.xaf"
    : >"$out/xaos"
    : >"$out/kel"
    for _ in $(seq "$runs"); do
        (cd "$out" && timed taskset -c "$cpus" env QT_QPA_PLATFORM=offscreen xaos -render view.xaf \
            -size 1680x1000 -alwaysrecalc -basename xa) >>"$out/xaos"
        timed taskset -c "$cpus" "${builds[0]}/app/kelmaro-render" --example "Apfelmänchen Standart" \
            --size 1680x1000 --quiet --out "$out/k.png" >>"$out/kel"
    done
    x=$(median <"$out/xaos")
    k=$(median <"$out/kel")
    printf '1680x1000 PNG: xaos -render %.4f s, kelmaro-render %.4f s, ratio %.3f\n' "$x" "$k" \
        "$(awk -v a="$k" -v b="$x" 'BEGIN { print a / b }')"
fi
