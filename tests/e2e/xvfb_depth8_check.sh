#!/usr/bin/env bash
# End-to-end check on an 8-bit palette screen (Xvfb at 8 bits per pixel),
# where Qt cannot paint in the default visual: the program starts, draws
# the default region (shown in grey, the 8-bit visual Qt paints in), saves
# it through the save dialog as "Bild8", draws again and loads the file back,
# then ends. The file holds 8 bits per pixel with the display's 256 greys as
# its colour table, and its pixels are those the screen shows.
#
# Usage: tests/e2e/xvfb_depth8_check.sh [path/to/kelmaro] [screenshot.png]
# Needs Xvfb, xdotool, xwininfo and ImageMagick (scripts/setup.sh installs them).
set -euo pipefail

program=$(realpath "${1:-build/dev/app/kelmaro}")
shot=$(realpath -m "${2:-xvfb_depth8_check.png}")
check_name=xvfb_depth8_check
screen_depth=8
source "$(dirname "$(realpath "$0")")/xvfb_session.sh"

start_session
wait_main_window
kill -0 "$program_pid" 2>/dev/null || fail "the program ended at start"

# The root window's colours are the default palette's, not the program's:
# screenshots are of the main window, with its own colormap.
shoot() {
    shoot_window "$window" "${1:-$shot}"
}
area_pixel() { # x y in the drawing area -> RRGGBB on $shot (window coordinates)
    pixel "$shot" $((layout_area_left + $1)) $((layout_area_top + $2))
}

click draw
wait_drawing
sleep 0.3
shoot
expect "frame pixel (4,4)" "$(area_pixel 4 4)" "C0C0C0"
drawn=$(area_pixel 5 5)
[ "$drawn" != "C0C0C0" ] || fail "pixel (5,5) not drawn"
echo "$check_name: pixel (5,5) shows $drawn"

save_by_dialog "$work/Bild8"

# The file: 8 bits per pixel, 256 colours used, the table the display's greys.
header() { # offset size -> little-endian unsigned value
    od -An -t u"$2" -j "$1" -N "$2" "$work/Bild8.bmp" | tr -d ' '
}
expect "bits per pixel" "$(header 28 2)" 8
expect "colours used" "$(header 46 4)" 256
expect "pixel-data offset" "$(header 10 4)" $((14 + 40 + 4 * 256))
expect "table entry 192" "$(od -An -t x1 -j $((54 + 4 * 192)) -N 4 "$work/Bild8.bmp" | tr -d ' ')" "c0c0c000"
expect "table entry 17" "$(od -An -t x1 -j $((54 + 4 * 17)) -N 4 "$work/Bild8.bmp" | tr -d ' ')" "11111100"
# Its pixels as the screen shows them.
saved() { convert "$work/Bild8.bmp" -format "%[hex:p{$1,$2}]" info: | tail -c 6; }
expect "saved pixel (4,4)" "$(saved 4 4)" "C0C0C0"
expect "saved pixel (5,5)" "$(saved 5 5)" "$drawn"
expect "saved pixel (300,200)" "$(saved 300 200)" "$(area_pixel 300 200)"

# Drawn again in "Rot/Grün", then Bild8.bmp loaded back: the area shows it.
click rotgruen
click draw
sleep 1
wait_drawing
shoot
[ "$(area_pixel 5 5)" != "$drawn" ] || fail "the second drawing looks like the first"
click open
open=$(wait_window "ffnen$")
sleep 0.5
type_file_name "$open" "$work/Bild8.bmp"
sleep 0.5
xdotool key Return
wait_hidden "ffnen$" || fail "the open dialog did not close"
sleep 0.5
shoot
expect "loaded pixel (5,5)" "$(area_pixel 5 5)" "$drawn"
expect "loaded pixel (4,4)" "$(area_pixel 4 4)" "C0C0C0"

quit_by_button
echo "$check_name: screenshot $shot"
