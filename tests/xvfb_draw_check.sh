#!/usr/bin/env bash
# End-to-end check of the real program on a virtual X server: starts kelmaro,
# clicks "Zeichne das Fractal" with the mouse, waits for the drawing, takes a
# screenshot and checks pixels of the drawing area, then clicks "Programm
# beenden" and expects the program to end with exit code 0.
#
# Usage: tests/xvfb_draw_check.sh [path/to/kelmaro] [screenshot.png]
# Needs Xvfb, xdotool and ImageMagick (scripts/setup.sh installs them).
set -euo pipefail

program=$(realpath "${1:-build/dev/app/kelmaro}")
shot=$(realpath -m "${2:-xvfb_draw_check.png}")
check_name=xvfb_draw_check
source "$(dirname "$(realpath "$0")")/xvfb_session.sh"

start_session
wait_main_window
echo "xvfb_draw_check: window $WIDTH x $HEIGHT at $X,$Y"

pixel() { # x y (screen) -> RRGGBB
    convert "$shot" -format "%[hex:p{$1,$2}]" info: | tail -c 6
}
# Drawing area: frame " Grafikfeld " at (0,33) of the client, inner area at (2,15) of the frame.
area_x=$((X + 2))
area_y=$((Y + 33 + 15))
area_w=$((WIDTH - 236 - 4))
area_h=$((HEIGHT - 33 - 17))
area_pixel() { pixel $((area_x + $1)) $((area_y + $2)); }

# "Zeichne das Fractal": in the settings panel at (44,370), 153 x 25.
xdotool mousemove $((X + WIDTH - 236 + 44 + 76)) $((Y + 33 + 370 + 12)) click 1

# The drawing's last pixel (width-5, height-5) shows when it is done.
done=""
for _ in $(seq 120); do
    sleep 0.5
    import -window root "$shot"
    if [ "$(area_pixel $((area_w - 5)) $((area_h - 5)))" != "C0C0C0" ]; then
        done=yes
        break
    fi
done
[ -n "$done" ] || fail "drawing did not finish"
sleep 0.3
import -window root "$shot"

expect "window title" "$(xdotool getwindowname "$window")" "Kelmaro für Windows 1.00 (Apfelmänchen)"
expect "frame pixel (4,4)" "$(area_pixel 4 4)" "C0C0C0"
expect "pixel (5,5), escape at step 1" "$(area_pixel 5 5)" "F82401"
if [ "$area_w" = 552 ] && [ "$area_h" = 516 ]; then
    expect "pixel (276,258), inside the set" "$(area_pixel 276 258)" "08D323"
    expect "pixel (400,100), escape at step 3" "$(area_pixel 400 100)" "E86E03"
fi
[ -d "$work/BILDER" ] || fail "folder BILDER not created"

# "Programm beenden": 30 pixels left of the tool bar's right end.
xdotool mousemove $((X + WIDTH - 30 + 12)) $((Y + 4 + 12)) click 1
for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$program_pid" 2>/dev/null; then
    fail "program still running after Programm beenden"
fi
status=0
wait "$program_pid" || status=$?
program_pid=""
expect "exit code" "$status" "0"
echo "xvfb_draw_check: screenshot $shot"
