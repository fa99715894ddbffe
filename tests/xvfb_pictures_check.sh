#!/usr/bin/env bash
# End-to-end check of "Bild speichern" and "Bild laden" on a virtual X server:
# draws the default region, saves it through the save dialog as "Bild1"
# (written as Bild1.bmp), draws again in "Rot/Grün", loads Bild1.bmp back
# through the open dialog and checks that the area shows the first drawing.
# Screenshots: the open dialog with its preview, and the window at the end.
#
# Usage: tests/xvfb_pictures_check.sh [path/to/kelmaro] [screenshot.png]
# Needs Xvfb, xdotool and ImageMagick.
set -euo pipefail

program=$(realpath "${1:-build/dev/app/kelmaro}")
shot=$(realpath -m "${2:-xvfb_pictures_check.png}")
dialog_shot="${shot%.png}-dialog.png"
check_name=xvfb_pictures_check
source "$(dirname "$(realpath "$0")")/xvfb_session.sh"

start_session
wait_main_window

pixel() { # image x y -> RRGGBB
    convert "$1" -format "%[hex:p{$2,$3}]" info: | tail -c 6
}
area_x=$((X + 2))
area_y=$((Y + 33 + 15))
area_w=$((WIDTH - 236 - 4))
area_h=$((HEIGHT - 33 - 17))
area_pixel() { pixel "$shot" $((area_x + $1)) $((area_y + $2)); }
settings_x=$((X + WIDTH - 236))
click_draw() { xdotool mousemove $((settings_x + 44 + 76)) $((Y + 33 + 370 + 12)) click 1; }
wait_drawing() { # expected colour of the frame, the last pixel differs when done
    for _ in $(seq 240); do
        sleep 0.5
        import -window root "$shot"
        [ "$(area_pixel $((area_w - 5)) $((area_h - 5)))" != "C0C0C0" ] && return 0
    done
    fail "drawing did not finish"
}
wait_window() { # title
    local found=""
    for _ in $(seq 100); do
        found=$(xdotool search --onlyvisible --name "$1\$" 2>/dev/null | head -n1 || true)
        [ -n "$found" ] && break
        sleep 0.1
    done
    [ -n "$found" ] || { import -window root "$shot"; xdotool search --onlyvisible --name . getwindowname %@ >&2 || true; fail "no window \"$1\""; }
    echo "$found"
}
wait_gone() { # window id
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "$2" 2>/dev/null | grep -qx "$1" || return 0
        sleep 0.1
    done
    fail "window \"$2\" did not close"
}

# 1. Draw the default region.
click_draw
wait_drawing
sleep 0.3
import -window root "$shot"
expect "drawn pixel (5,5)" "$(area_pixel 5 5)" "F82401"

# 2. "Bild speichern" (tool bar, 60,4): type the name, confirm.
xdotool mousemove $((X + 60 + 12)) $((Y + 4 + 12)) click 1
save=$(wait_window "Speichern unter")
sleep 0.5
xdotool windowactivate --sync "$save" 2>/dev/null || true
xdotool key --window "$save" ctrl+a
xdotool type --delay 20 "$work/Bild1"
xdotool key Return
wait_gone "$save" "Speichern unter"
for _ in $(seq 50); do
    [ -s "$work/Bild1.bmp" ] && break
    sleep 0.1
done
[ -s "$work/Bild1.bmp" ] || fail "Bild1.bmp not written"
[ ! -e "$work/Bild1" ] || fail "a file without .bmp was written"
echo "xvfb_pictures_check: saved $(identify "$work/Bild1.bmp")"

# 3. Draw again in "Rot/Grün" (radio button at 98,196 of the settings panel).
xdotool mousemove $((settings_x + 98 + 8)) $((Y + 33 + 196 + 8)) click 1
sleep 0.3
click_draw
sleep 1
wait_drawing
sleep 0.3
import -window root "$shot"
second=$(area_pixel 5 5)
[ "$second" != "F82401" ] || fail "the second drawing looks like the first"
echo "xvfb_pictures_check: second drawing pixel (5,5) $second"

# 4. "Bild laden" (tool bar, 32,4): type the saved file's name; the preview
#    shows it; confirm.
xdotool mousemove $((X + 32 + 12)) $((Y + 4 + 12)) click 1
open=$(wait_window "..ffnen")
sleep 0.5
xdotool windowactivate --sync "$open" 2>/dev/null || true
xdotool key --window "$open" ctrl+a
xdotool type --delay 20 "$work/Bild1.bmp"
sleep 1
import -window root "$dialog_shot"
xdotool key Return
wait_gone "$open" "ffnen$"
sleep 0.5
import -window root "$shot"
expect "loaded pixel (5,5)" "$(area_pixel 5 5)" "F82401"
expect "loaded frame pixel (4,4)" "$(area_pixel 4 4)" "C0C0C0"
if [ "$area_w" = 552 ] && [ "$area_h" = 516 ]; then
    expect "loaded pixel (276,258)" "$(area_pixel 276 258)" "08D323"
fi

# "Programm beenden".
xdotool mousemove $((X + WIDTH - 30 + 12)) $((Y + 4 + 12)) click 1
for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "program still running after Programm beenden"
program_pid=""
echo "xvfb_pictures_check: screenshots $dialog_shot $shot"
