#!/usr/bin/env bash
# End-to-end check of the main window under a window manager (openbox) on a
# virtual X server. The window opens maximised; restored, it has its design
# size, centred with its frame. The frame is fixed: a drag on its corner
# leaves the size alone and so leaves the fields as the user typed them.
# Maximise, minimise and close still work (close ends the program). The
# screenshot of the restored window shows the etched frames " Grafikfeld "
# and " Auswahl ", the settings panel in one colour, and the example list
# open with no item marked.
#
# Usage: tests/xvfb_frame_check.sh [path/to/kelmaro] [screenshot.png]
# Needs Xvfb, openbox, xdotool, xprop, xwininfo and ImageMagick.
set -euo pipefail

program=$(realpath "${1:-build/dev/app/kelmaro}")
shot=$(realpath -m "${2:-xvfb_frame_check.png}")
list_shot="${shot%.png}-list.png"
check_name=xvfb_frame_check
with_window_manager=yes
source "$(dirname "$(realpath "$0")")/xvfb_session.sh"

start_session
wait_main_window

# Client area on the screen: sets cx, cy, cw, ch.
client() {
    eval "$(xwininfo -id "$window" | sed -n \
        -e 's/^ *Absolute upper-left X: *\(-*[0-9]*\)/cx=\1/p' \
        -e 's/^ *Absolute upper-left Y: *\(-*[0-9]*\)/cy=\1/p' \
        -e 's/^ *Width: *\([0-9]*\)/cw=\1/p' -e 's/^ *Height: *\([0-9]*\)/ch=\1/p')"
}
# The frame's left, right, top and bottom: sets fl, fr, ft, fb.
frame() {
    read -r fl fr ft fb < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= *//; s/,//g')
}
state() { xprop -id "$window" _NET_WM_STATE; }
maximised() { state | grep -q MAXIMIZED_VERT && state | grep -q MAXIMIZED_HORZ; }
wait_for() { # description, command...
    local what=$1
    shift
    for _ in $(seq 50); do
        "$@" && return 0
        sleep 0.1
    done
    fail "$what"
}
restored() { client; ! maximised && [ "${cw}x$ch" = 792x566 ]; }
pixel() { # x y (client) -> RRGGBB
    convert "$shot" -format "%[hex:p{$((cx + $1)),$((cy + $2))}]" info: | tail -c 6
}
caption_double_click() {
    frame
    xdotool mousemove $((cx + cw / 2)) $((cy - ft / 2)) click --repeat 2 --delay 100 1
}

maximised || fail "the window did not open maximised: $(state)"
client
frame
expect "maximised client area" "${cw}x$ch" "1024x$((768 - ft - fb))"

# Restore by a double click on the caption.
caption_double_click
wait_for "the window was not restored" restored
sleep 0.5
client
frame
echo "$check_name: frame $fl $fr $ft $fb"
expect "restored window centred with its frame" "$((cx - fl)),$((cy - ft))" \
    "$(((1024 - 792 - fl - fr) / 2)),$(((768 - 566 - ft - fb) / 2))"

# The user types into "Real von -2" and goes on to the next field.
xdotool mousemove $((cx + 556 + 98 + 60)) $((cy + 33 + 34 + 10)) click 1
xdotool key ctrl+a
xdotool type --delay 30 "0,25"
xdotool key Tab
sleep 0.4
import -window root "$shot"
convert "$shot" -crop "121x21+$((cx + 556 + 98))+$((cy + 33 + 34))" +repage "$work/typed.png"

# The etched frames: dark line, light line; the drawing area inside.
expect "Grafikfeld top line" "$(pixel 300 $((33 + 6)))" "808080"
expect "Grafikfeld light line" "$(pixel 300 $((33 + 7)))" "FFFFFF"
expect "Grafikfeld left line" "$(pixel 0 300)" "808080"
expect "Grafikfeld bottom line" "$(pixel 300 $((566 - 2)))" "808080"
expect "drawing area" "$(pixel 2 $((33 + 15)))" "C0C0C0"
expect "Auswahl left line" "$(pixel 556 300)" "808080"
expect "Auswahl light line" "$(pixel 557 300)" "FFFFFF"
# One background in the settings panel, behind the labels and radio buttons too.
for at in "20 20" "120 20" "228 300" "5 500" "40 $((38 + 12))" "160 178" "210 196" "180 $((232 + 12))"; do
    set -- $at
    expect "settings panel at $1,$2" "$(pixel $((556 + $1)) $((33 + $2)))" "FFFFE1"
done

# A drag on the frame's bottom-right corner finds no other size.
frame
corner_x=$((cx + cw + fr - 2))
corner_y=$((cy + ch + fb - 2))
xdotool mousemove "$corner_x" "$corner_y" mousedown 1
for step in 1 2 3 4 5 6; do
    xdotool mousemove $((corner_x + 25 * step)) $((corner_y + 20 * step))
    sleep 0.05
done
client
during="${cw}x$ch"
xdotool mouseup 1
sleep 0.5
client
expect "size while dragging" "$during" "792x566"
expect "size after the drag" "${cw}x$ch" "792x566"
import -window root "$shot"
convert "$shot" -crop "121x21+$((cx + 556 + 98))+$((cy + 33 + 34))" +repage "$work/after.png"
difference=$(compare -metric AE "$work/typed.png" "$work/after.png" null: 2>&1 || true)
expect "pixels of the typed field that changed" "$difference" "0"

# The example list opens with no item marked: the first entry's row looks
# like the second one's, at the left and right edges as well.
xdotool mousemove $((cx + 556 + 8 + 221 - 8)) $((cy + 33 + 250 + 10)) click 1
sleep 0.6
import -window root "$list_shot"
row() { # n -> the edge columns of list row n, as text
    local top=$((cy + 33 + 250 + 21 + 1 + 16 * $1))
    convert "$list_shot" -crop "3x14+$((cx + 556 + 8 + 1))+$top" +repage txt:- | tail -n +2 | awk '{print $3}' | tr '\n' ' '
}
[ "$(row 0)" = "$(row 1)" ] || fail "the first entry is marked: $(row 0) / $(row 1)"
echo "$check_name: list opens with no item marked"
xdotool key Escape
sleep 0.3

# Maximise (caption), minimise and show again, then close: the program ends.
caption_double_click
wait_for "the window was not maximised again" maximised
xdotool windowminimize "$window"
wait_for "the window was not minimised" bash -c "xprop -id $window _NET_WM_STATE | grep -q HIDDEN"
xdotool windowactivate "$window"
wait_for "the window did not come back" bash -c "! xprop -id $window _NET_WM_STATE | grep -q HIDDEN"
sleep 0.3
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key alt+F4
for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "program still running after closing the window"
status=0
wait "$program_pid" || status=$?
program_pid=""
expect "exit code" "$status" "0"
echo "$check_name: screenshots $shot $list_shot"
