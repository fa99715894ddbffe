#!/usr/bin/env bash
# End-to-end check under a window manager (openbox) on a virtual X server:
# "Programmautor" and "Vorschau" open centred on the screen with their
# frames, caption included, not by their client areas alone.
#
# Usage: tests/xvfb_centre_check.sh [path/to/kelmaro] [screenshot.png]
# Needs Xvfb, openbox, xdotool, xprop, xwininfo and ImageMagick.
set -euo pipefail

program=$(realpath "${1:-build/dev/app/kelmaro}")
shot=$(realpath -m "${2:-xvfb_centre_check.png}")
preview_shot="${shot%.png}-vorschau.png"
check_name=xvfb_centre_check
with_window_manager=yes
source "$(dirname "$(realpath "$0")")/xvfb_session.sh"

start_session
wait_main_window

# Client area of window $1 on the screen: sets cx, cy, cw, ch.
client() {
    eval "$(xwininfo -id "$1" | sed -n \
        -e 's/^ *Absolute upper-left X: *\(-*[0-9]*\)/cx=\1/p' \
        -e 's/^ *Absolute upper-left Y: *\(-*[0-9]*\)/cy=\1/p' \
        -e 's/^ *Width: *\([0-9]*\)/cw=\1/p' -e 's/^ *Height: *\([0-9]*\)/ch=\1/p')"
}
# The frame of window $1: sets fl, fr, ft, fb (left, right, top, bottom).
frame() {
    read -r fl fr ft fb < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= *//; s/,//g')
}
wait_visible() { # title pattern -> window id
    local id=""
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
        [ -n "$id" ] && break
        kill -0 "$program_pid" 2>/dev/null || fail "program ended"
        sleep 0.1
    done
    [ -n "$id" ] || fail "no window $1"
    echo "$id"
}
expect_centred() { # name, window id
    client "$2"
    frame "$2"
    echo "$check_name: $1 client ${cw}x$ch at $cx,$cy, frame $fl $fr $ft $fb"
    [ $((ft + fb)) -gt 0 ] || fail "$1 has no frame"
    expect "$1 centred with its frame" "$((cx - fl)),$((cy - ft))" \
        "$(((1024 - cw - fl - fr) / 2)),$(((768 - ch - ft - fb) / 2))"
}

client "$window"
main_x=$cx
main_y=$cy

# "Programminformation" opens the About dialog; Enter closes it.
xdotool mousemove $((main_x + 4 + 12)) $((main_y + 4 + 12)) click 1
about=$(wait_visible '^Programmautor$')
sleep 0.5
expect_centred "Programmautor" "$about"
xdotool windowactivate --sync "$about" 2>/dev/null || true
xdotool key Return
for _ in $(seq 50); do
    [ -z "$(xdotool search --onlyvisible --name '^Programmautor$' 2>/dev/null)" ] && break
    sleep 0.1
done

# "Bild laden" with a picture of one colour; a double click on the preview
# opens "Vorschau".
convert -size 40x30 xc:'#FF00FF' "BMP3:$work/magenta.bmp"
xdotool mousemove $((main_x + 32 + 12)) $((main_y + 4 + 12)) click 1
open=$(wait_visible 'ffnen$')
sleep 0.5
xdotool windowactivate --sync "$open" 2>/dev/null || true
xdotool key --window "$open" ctrl+a
xdotool type --delay 20 "$work/magenta.bmp"
sleep 1
import -window root "$shot"
box=$(convert "$shot" -fill black +opaque '#FF00FF' -trim -format '%w %h %X %Y' info:)
read -r bw bh bx by <<<"$box"
[ "$bw" -le 40 ] && [ "$bh" -le 30 ] || fail "no preview of the picture found: $box"
xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) click --repeat 2 --delay 80 1
preview=$(wait_visible '^Vorschau$')
sleep 0.5
import -window root "$preview_shot"
expect_centred "Vorschau" "$preview"
close_with_escape() { # title pattern
    local id
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] || return 0
    xdotool windowactivate --sync "$id" 2>/dev/null || true
    xdotool key Escape
    for _ in $(seq 50); do
        [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ] && return 0
        sleep 0.1
    done
    fail "Escape did not close $1"
}
close_with_escape '^Vorschau$'
close_with_escape 'ffnen$'

# "Programm beenden".
client "$window"
xdotool mousemove $((cx + cw - 30 + 12)) $((cy + 4 + 12)) click 1
for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "program still running after Programm beenden"
program_pid=""
echo "$check_name: screenshots $shot $preview_shot"
