#!/usr/bin/env bash
# End-to-end check of the About dialog in the real program on a virtual X
# server: a mouse click on "Programminformation" opens "Programmautor" centred
# on the screen with its yellow picture frame and the portrait; Escape leaves
# it open, Enter closes it; moved and opened again it comes back where it was
# left; Space on its OK button closes it; the program then ends normally.
#
# Usage: tests/xvfb_about_check.sh [path/to/kelmaro] [screenshot.png]
# Needs Xvfb, xdotool and ImageMagick (scripts/setup.sh installs them).
set -euo pipefail

program=$(realpath "${1:-build/dev/app/kelmaro}")
shot=$(realpath -m "${2:-xvfb_about_check.png}")
check_name=xvfb_about_check
source "$(dirname "$(realpath "$0")")/xvfb_session.sh"


start_session

find_visible() { # name pattern -> window id or nothing
    xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true
}
wait_visible() { # name pattern
    local id=""
    for _ in $(seq 100); do
        id=$(find_visible "$1")
        [ -n "$id" ] && break
        kill -0 "$program_pid" 2>/dev/null || fail "program ended"
        sleep 0.1
    done
    echo "$id"
}
wait_hidden() { # name pattern
    for _ in $(seq 50); do
        [ -z "$(find_visible "$1")" ] && return 0
        sleep 0.1
    done
    return 1
}
pixel() { # x y (screen) -> RRGGBB
    convert "$shot" -format "%[hex:p{$1,$2}]" info: | tail -c 6
}

main=$(wait_visible '^Kelmaro ')
[ -n "$main" ] || fail "no main window"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$main")"
main_x=$X
main_y=$Y
info_button() { xdotool mousemove $((main_x + 4 + 12)) $((main_y + 4 + 12)) click 1; }

# First opening: centred on the 1024 x 768 screen.
info_button
about=$(wait_visible '^Programmautor$')
[ -n "$about" ] || fail "the information button opened no dialog"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$about")"
expect "dialog size" "${WIDTH}x$HEIGHT" "503x319"
expect "dialog centred" "$X,$Y" "$(((1024 - 503) / 2)),$(((768 - 319) / 2))"
import -window root "$shot"
# Panel1 at (5,7), Panel3 at (6,12) in it: yellow 1 to 3 pixels inside its bevel.
expect "yellow frame" "$(pixel $((X + 5 + 6 + 2)) $((Y + 7 + 12 + 100)))" "FFFF00"
expect "bevel of the frame" "$(pixel $((X + 5 + 6)) $((Y + 7 + 12 + 100)))" "808080"
portrait=$(pixel $((X + 5 + 6 + 4 + 73)) $((Y + 7 + 12 + 4 + 120)))
[ "$portrait" != "FFFF00" ] && [ "$portrait" != "C0C0C0" ] || fail "no portrait: $portrait"
echo "xvfb_about_check: portrait centre $portrait"

xdotool key Escape
sleep 0.5
[ -n "$(find_visible '^Programmautor$')" ] || fail "Escape closed the dialog"
echo "xvfb_about_check: Escape leaves it open"

xdotool windowmove "$about" 40 60
sleep 0.5
xdotool key Return
wait_hidden '^Programmautor$' || fail "Enter did not close the dialog"
echo "xvfb_about_check: Enter closes it"

info_button
about=$(wait_visible '^Programmautor$')
[ -n "$about" ] || fail "the dialog did not open again"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$about")"
expect "opened again where it was left" "$X,$Y" "40,60"
import -window root "$shot"
xdotool key space
wait_hidden '^Programmautor$' || fail "Space on OK did not close the dialog"
echo "xvfb_about_check: Space on OK closes it"

# "Programm beenden": 30 pixels left of the tool bar's right end.
eval "$(xdotool getwindowgeometry --shell "$main")"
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
echo "xvfb_about_check: screenshot $shot"
