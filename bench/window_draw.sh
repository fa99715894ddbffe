#!/usr/bin/env bash
# The drawing as a user sees it: the real program on a virtual 1920 x 1080
# screen under openbox, its window maximised, a click on "Zeichne das Fractal"
# with the default fields. Measured from the click until the program's
# processor time stops growing (no growth for 0.3 s): the wall time and the
# processor time of all its threads, N clicks, medians. The X server, the
# window manager and the program share the given CPUs, as on a machine with
# that many cores. A screenshot of the last drawing is kept.
#
# Run by hand, never from ctest, with nothing else running:
#   bench/window_draw.sh [-n N] [-c CPUS] [-o SHOT.png] [PROGRAM]
# Defaults: N 7, CPUs 6,7, the screenshot window_draw.png, build/rel/app/kelmaro.
# Needs Xvfb, openbox, xdotool, xprop, xwininfo, ImageMagick and python3.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
runs=7
cpus=6,7
shot=window_draw.png
while getopts "n:c:o:" opt; do
    case $opt in
    n) runs=$OPTARG ;;
    c) cpus=$OPTARG ;;
    o) shot=$OPTARG ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
program=$(realpath "${1:-$here/../build/rel/app/kelmaro}")
shot=$(realpath -m "$shot")

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

exec 3<>"$work/display"
taskset -c "$cpus" Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"
HOME="$work" taskset -c "$cpus" openbox --sm-disable >"$work/openbox.log" 2>&1 </dev/null &
pids+=($!)
for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

cd "$work"
LANG=de_DE.UTF-8 LC_ALL= QT_QPA_PLATFORM=xcb taskset -c "$cpus" "$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
window=""
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Kelmaro ' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "no main window" >&2; exit 1; }
sleep 1
# The client area on the screen (xdotool's own geometry counts the frame in).
eval "$(xwininfo -id "$window" | sed -n -e 's/^ *Absolute upper-left X: *\(-*[0-9]*\)/X=\1/p' \
    -e 's/^ *Absolute upper-left Y: *\(-*[0-9]*\)/Y=\1/p' -e 's/^ *Width: *\([0-9]*\)/WIDTH=\1/p' \
    -e 's/^ *Height: *\([0-9]*\)/HEIGHT=\1/p')"
echo "window ${WIDTH}x$HEIGHT at $X,$Y; drawing area about $((WIDTH - 240))x$((HEIGHT - 50)); CPUs $cpus"

# "Zeichne das Fractal" in the settings panel at (44,370), 153 x 25.
button_x=$((X + WIDTH - 236 + 44 + 76))
button_y=$((Y + 33 + 370 + 12))
xdotool mousemove "$button_x" "$button_y"
sleep 0.3

python3 "$here/window_draw_clicks.py" "$program_pid" "$runs"

import -window root "$shot"
echo "screenshot $shot"
