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
# Defaults: N 7, CPUs 6,7, the screenshot window_draw.png, build/test/app/kelmaro
# (a Release build with its tests, whose layout program tells where the
# button is). Needs Xvfb, openbox, xdotool, xprop, xwininfo, ImageMagick and
# python3.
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
program=$(realpath "${1:-$here/../build/test/app/kelmaro}")
shot=$(realpath -m "$shot")

check_name=window_draw
with_window_manager=yes
screen_size=1920x1080
run_on=(taskset -c "$cpus")
source "$here/../tests/e2e/xvfb_session.sh"

start_session
wait_main_window
sleep 0.5
main_geometry # once maximised
echo "window ${cw}x$ch at $cx,$cy; drawing area ${area_w}x$area_h; CPUs $cpus"
box draw
xdotool mousemove $((bx + bw / 2)) $((by + bh / 2))
sleep 0.3

python3 "$here/window_draw_clicks.py" "$program_pid" "$runs"

shoot "$shot"
echo "screenshot $shot"
