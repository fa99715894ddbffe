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
# Usage: tests/e2e/xvfb_frame_check.sh [path/to/kelmaro] [screenshot.png]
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

state() { xprop -id "$window" _NET_WM_STATE; }
maximised() { state | grep -q MAXIMIZED_VERT && state | grep -q MAXIMIZED_HORZ; }
restored() { client "$window"; ! maximised && [ "${cw}x$ch" = "${layout_client_width}x$layout_client_height" ]; }
pixel_at() { # x y (client) -> RRGGBB
    pixel "$shot" $((cx + $1)) $((cy + $2))
}
caption_double_click() {
    frame "$window"
    xdotool mousemove $((cx + cw / 2)) $((cy - ft / 2)) click --repeat 2 --delay 100 1
}
crop_field() { # file: the box of "Real von -2" on $shot
    box edit1
    convert "$shot" -crop "${bw}x$bh+$bx+$by" +repage "$1"
}

maximised || fail "the window did not open maximised: $(state)"
client "$window"
frame "$window"
expect "maximised client area" "${cw}x$ch" "${screen_width}x$((screen_height - ft - fb))"

# Restore by a double click on the caption.
caption_double_click
wait_for "the window was not restored" restored
sleep 0.5
main_geometry
frame "$window"
echo "$check_name: frame $fl $fr $ft $fb"
expect "restored window centred with its frame" "$((cx - fl)),$((cy - ft))" \
    "$(((screen_width - cw - fl - fr) / 2)),$(((screen_height - ch - ft - fb) / 2))"

# The user types into "Real von -2" and goes on to the next field.
click edit1
xdotool key ctrl+a
xdotool type --delay 30 "0,25"
xdotool key Tab
sleep 0.4
shoot
crop_field "$work/typed.png"

# The etched frames: dark line, light line; the drawing area inside.
settings=$((cw - layout_settings_width))
top=$layout_toolbar_height
expect "Grafikfeld top line" "$(pixel_at 300 $((top + 6)))" "808080"
expect "Grafikfeld light line" "$(pixel_at 300 $((top + 7)))" "FFFFFF"
expect "Grafikfeld left line" "$(pixel_at 0 300)" "808080"
expect "Grafikfeld bottom line" "$(pixel_at 300 $((ch - 2)))" "808080"
expect "drawing area" "$(pixel_at "$layout_area_left" "$layout_area_top")" "C0C0C0"
expect "Auswahl left line" "$(pixel_at "$settings" 300)" "808080"
expect "Auswahl light line" "$(pixel_at $((settings + 1)) 300)" "FFFFFF"
# One background in the settings panel, behind the labels and radio buttons too.
for at in "20 20" "120 20" "228 300" "5 500" "40 $((38 + 12))" "160 178" "210 196" "180 $((232 + 12))"; do
    set -- $at
    expect "settings panel at $1,$2" "$(pixel_at $((settings + $1)) $((top + $2)))" "FFFFE1"
done

# A drag on the frame's bottom-right corner finds no other size.
frame "$window"
corner_x=$((cx + cw + fr - 2))
corner_y=$((cy + ch + fb - 2))
xdotool mousemove "$corner_x" "$corner_y" mousedown 1
for step in 1 2 3 4 5 6; do
    xdotool mousemove $((corner_x + 25 * step)) $((corner_y + 20 * step))
    sleep 0.05
done
client "$window"
during="${cw}x$ch"
xdotool mouseup 1
sleep 0.5
main_geometry
expect "size while dragging" "$during" "${layout_client_width}x$layout_client_height"
expect "size after the drag" "${cw}x$ch" "${layout_client_width}x$layout_client_height"
shoot
crop_field "$work/after.png"
difference=$(compare -metric AE "$work/typed.png" "$work/after.png" null: 2>&1 || true)
expect "pixels of the typed field that changed" "$difference" "0"

# The example list opens with no item marked: the first entry's row looks
# like the second one's, at the left and right edges as well.
box examples
xdotool mousemove $((bx + bw - 8)) $((by + bh / 2)) click 1
sleep 0.6
shoot "$list_shot"
row() { # n -> the edge columns of list row n, as text
    local row_top=$((by + bh + 1 + 16 * $1))
    convert "$list_shot" -crop "3x14+$((bx + 1))+$row_top" +repage txt:- | tail -n +2 | awk '{print $3}' | tr '\n' ' '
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
wait_program_end "closing the window"
echo "$check_name: screenshots $shot $list_shot"
