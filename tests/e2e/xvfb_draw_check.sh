#!/usr/bin/env bash
# End-to-end check of the real program on a virtual X server: starts kelmaro
# with arguments that Qt would take as its own options (the program takes
# none and must ignore them), clicks "Zeichne das Fractal" with the mouse,
# waits for the drawing, checks pixels of the drawing area on a screenshot,
# then clicks "Programm beenden" and expects the program to end with exit
# code 0.
#
# Usage: tests/e2e/xvfb_draw_check.sh [path/to/kelmaro] [screenshot.png]
# Needs Xvfb, xdotool, xwininfo and ImageMagick (scripts/setup.sh installs them).
set -euo pipefail

program=$(realpath "${1:-build/dev/app/kelmaro}")
shot=$(realpath -m "${2:-xvfb_draw_check.png}")
check_name=xvfb_draw_check
source "$(dirname "$(realpath "$0")")/xvfb_session.sh"

# -reverse would mirror the window (radio buttons right of their texts).
start_session -reverse -style windows
wait_main_window
echo "$check_name: window $cw x $ch at $cx,$cy"

click draw
wait_drawing
sleep 0.3
shoot

expect "window title" "$(xdotool getwindowname "$window")" "Kelmaro für Windows 1.00 (Apfelmänchen)"
expect "frame pixel (4,4)" "$(area_pixel 4 4)" "C0C0C0"
expect "pixel (5,5), escape at step 1" "$(area_pixel 5 5)" "F82401"
if [ "$area_w" = 552 ] && [ "$area_h" = 516 ]; then
    expect "pixel (276,258), inside the set" "$(area_pixel 276 258)" "08D323"
    expect "pixel (400,100), escape at step 3" "$(area_pixel 400 100)" "E86E03"
fi
[ -d "$work/BILDER" ] || fail "folder BILDER not created"
# Left to right as designed: the checked indicator of "Bunt" lies at the
# button's left end, not at its right.
box bunt
convert "$shot" -crop "14x${bh}+${bx}+${by}" +repage -colorspace gray -format '%[fx:minima]' info: >"$work/left"
convert "$shot" -crop "14x${bh}+$((bx + bw - 14))+${by}" +repage -colorspace gray -format '%[fx:minima]' info: >"$work/right"
left_dark=$(awk '{print ($1 < 0.3) ? "yes" : "no"}' "$work/left")
right_dark=$(awk '{print ($1 < 0.3) ? "yes" : "no"}' "$work/right")
expect "radio indicator at the left (arguments ignored)" "$left_dark,$right_dark" "yes,no"

quit_by_button
echo "$check_name: screenshot $shot"
