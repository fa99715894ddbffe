#!/usr/bin/env bash
# End-to-end check of the About dialog in the real program on a virtual X
# server: a mouse click on "Programminformation" opens "Programmautor" centred
# on the screen with its yellow picture frame and the portrait; Escape leaves
# it open, Enter closes it; moved and opened again it comes back where it was
# left; Space on its OK button closes it; the program then ends normally.
#
# Usage: tests/e2e/xvfb_about_check.sh [path/to/kelmaro] [screenshot.png]
# Needs Xvfb, xdotool, xwininfo and ImageMagick (scripts/setup.sh installs them).
set -euo pipefail

program=$(realpath "${1:-build/dev/app/kelmaro}")
shot=$(realpath -m "${2:-xvfb_about_check.png}")
check_name=xvfb_about_check
source "$(dirname "$(realpath "$0")")/xvfb_session.sh"

start_session
wait_main_window

# First opening: centred on the screen.
click info
about=$(wait_window '^Programmautor$')
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$about")"
expect "dialog size" "${WIDTH}x$HEIGHT" "503x319"
expect "dialog centred" "$X,$Y" "$(((screen_width - 503) / 2)),$(((screen_height - 319) / 2))"
shoot
# Panel1 at (5,7), Panel3 at (6,12) in it: yellow 1 to 3 pixels inside its bevel.
expect "yellow frame" "$(pixel "$shot" $((X + 5 + 6 + 2)) $((Y + 7 + 12 + 100)))" "FFFF00"
expect "bevel of the frame" "$(pixel "$shot" $((X + 5 + 6)) $((Y + 7 + 12 + 100)))" "808080"
portrait=$(pixel "$shot" $((X + 5 + 6 + 4 + 73)) $((Y + 7 + 12 + 4 + 120)))
[ "$portrait" != "FFFF00" ] && [ "$portrait" != "C0C0C0" ] || fail "no portrait: $portrait"
echo "$check_name: portrait centre $portrait"

xdotool key Escape
sleep 0.5
[ -n "$(find_window '^Programmautor$')" ] || fail "Escape closed the dialog"
echo "$check_name: Escape leaves it open"

xdotool windowmove "$about" 40 60
sleep 0.5
xdotool key Return
wait_hidden '^Programmautor$' || fail "Enter did not close the dialog"
echo "$check_name: Enter closes it"

click info
about=$(wait_window '^Programmautor$')
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$about")"
expect "opened again where it was left" "$X,$Y" "40,60"
shoot
xdotool key space
wait_hidden '^Programmautor$' || fail "Space on OK did not close the dialog"
echo "$check_name: Space on OK closes it"

quit_by_button
echo "$check_name: screenshot $shot"
