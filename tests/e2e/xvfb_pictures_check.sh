#!/usr/bin/env bash
# End-to-end check of "Bild speichern" and "Bild laden" on a virtual X server:
# draws the default region, saves it through the save dialog as "Bild1"
# (written as Bild1.bmp), draws again in "Rot/Grün", loads Bild1.bmp back
# through the open dialog and checks that the area shows the first drawing.
# Screenshots: the open dialog with its preview, and the window at the end.
#
# Usage: tests/e2e/xvfb_pictures_check.sh [path/to/kelmaro] [screenshot.png]
# Needs Xvfb, xdotool, xwininfo and ImageMagick.
set -euo pipefail

program=$(realpath "${1:-build/dev/app/kelmaro}")
shot=$(realpath -m "${2:-xvfb_pictures_check.png}")
dialog_shot="${shot%.png}-dialog.png"
check_name=xvfb_pictures_check
source "$(dirname "$(realpath "$0")")/xvfb_session.sh"

start_session
wait_main_window

# 1. Draw the default region.
click draw
wait_drawing
sleep 0.3
shoot
expect "drawn pixel (5,5)" "$(area_pixel 5 5)" "F82401"

# 2. "Bild speichern": type the name, confirm.
save_by_dialog "$work/Bild1"
[ ! -e "$work/Bild1" ] || fail "a file without .bmp was written"
echo "$check_name: saved $(identify "$work/Bild1.bmp")"

# 3. Draw again in "Rot/Grün".
click rotgruen
sleep 0.3
click draw
sleep 1
wait_drawing
sleep 0.3
shoot
second=$(area_pixel 5 5)
[ "$second" != "F82401" ] || fail "the second drawing looks like the first"
echo "$check_name: second drawing pixel (5,5) $second"

# 4. "Bild laden": type the saved file's name; the preview shows it; confirm.
click open
open=$(wait_window "..ffnen")
sleep 0.5
type_file_name "$open" "$work/Bild1.bmp"
sleep 1
shoot "$dialog_shot"
xdotool key Return
wait_hidden "ffnen$" || fail "the open dialog did not close"
sleep 0.5
shoot
expect "loaded pixel (5,5)" "$(area_pixel 5 5)" "F82401"
expect "loaded frame pixel (4,4)" "$(area_pixel 4 4)" "C0C0C0"
if [ "$area_w" = 552 ] && [ "$area_h" = 516 ]; then
    expect "loaded pixel (276,258)" "$(area_pixel 276 258)" "08D323"
fi

quit_by_button
echo "$check_name: screenshots $dialog_shot $shot"
