#!/usr/bin/env bash
# End-to-end check under a window manager (openbox) on a virtual X server:
# "Programmautor" and "Vorschau" open centred on the screen with their
# frames, caption included, not by their client areas alone.
#
# Usage: tests/e2e/xvfb_centre_check.sh [path/to/kelmaro] [screenshot.png]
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

expect_centred() { # name, window id
    local name=$1 id=$2
    client "$id"
    frame "$id"
    echo "$check_name: $name client ${cw}x$ch at $cx,$cy, frame $fl $fr $ft $fb"
    [ $((ft + fb)) -gt 0 ] || fail "$name has no frame"
    expect "$name centred with its frame" "$((cx - fl)),$((cy - ft))" \
        "$(((screen_width - cw - fl - fr) / 2)),$(((screen_height - ch - ft - fb) / 2))"
    main_geometry
}
close_with_escape() { # title pattern
    local id
    id=$(find_window "$1")
    [ -n "$id" ] || return 0
    xdotool windowactivate --sync "$id" 2>/dev/null || true
    xdotool key Escape
    wait_hidden "$1" || fail "Escape did not close $1"
}

# "Programminformation" opens the About dialog; Enter closes it.
click info
about=$(wait_window '^Programmautor$')
sleep 0.5
expect_centred "Programmautor" "$about"
xdotool windowactivate --sync "$about" 2>/dev/null || true
xdotool key Return
wait_hidden '^Programmautor$' || fail "Enter did not close Programmautor"

# "Bild laden" with a picture of one colour; a double click on the preview
# opens "Vorschau".
open_preview_window
shoot "$preview_shot"
expect_centred "Vorschau" "$preview"
close_with_escape '^Vorschau$'
close_with_escape 'ffnen$'

quit_by_button
echo "$check_name: screenshots $shot $preview_shot"
