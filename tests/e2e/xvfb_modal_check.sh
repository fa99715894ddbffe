#!/usr/bin/env bash
# End-to-end check under openbox: every modal window of the program stays
# modal when minimised and gives the main window back when closed. During a
# drawing: "Programmautor" is minimised (the drawing stays paused and a click
# in the main window does nothing), brought back and closed with Enter, and
# the drawing goes on to its end. A failing draw command's error box, the
# open and save dialogs and "Vorschau" go the same way, each opened by a
# click in the main window, which so shows that it answers again (openbox
# minimises a dialog's owner with it). At the end "Programm beenden" ends
# the program.
#
# Usage: tests/e2e/xvfb_modal_check.sh [path/to/kelmaro] [screenshot.png]
# Needs Xvfb, openbox, xdotool, xprop, xwininfo and ImageMagick.
set -euo pipefail

program=$(realpath "${1:-build/dev/app/kelmaro}")
shot=$(realpath -m "${2:-xvfb_modal_check.png}")
check_name=xvfb_modal_check
with_window_manager=yes
source "$(dirname "$(realpath "$0")")/xvfb_session.sh"

start_session
wait_main_window

hidden() { xprop -id "$1" _NET_WM_STATE | grep -q HIDDEN; }
crop() { # control name, file: the control's box on a new screenshot
    main_geometry
    box "$1"
    shoot "$work/now.png"
    convert "$work/now.png" -crop "${bw}x$bh+$bx+$by" +repage "$2"
}
same() { # file file -> true when the pictures are equal
    [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = 0 ]
}
type_into() { # control, text
    click "$1"
    xdotool key ctrl+a
    xdotool type --delay 20 "$2"
}
# Minimises the modal window $2 (named $1), checks that it stays modal (a
# click on "Rot/Grün" does not reach the main window), brings it back and
# closes it with the key $3.
minimise_restore_close() { # name, window id, key
    local name=$1 id=$2 key=$3
    crop bunt "$work/bunt-before.png"
    xdotool windowminimize "$id"
    wait_for "$name was not minimised" hidden "$id"
    sleep 0.3
    if hidden "$window"; then
        # The window manager minimises a dialog's owner with it.
        echo "$check_name: $name minimised with the main window"
    else
        click rotgruen
        sleep 0.5
        crop bunt "$work/bunt-after.png"
        same "$work/bunt-before.png" "$work/bunt-after.png" ||
            fail "a click reached the main window while $name was minimised"
        echo "$check_name: $name minimised stays modal"
    fi
    xdotool windowactivate "$id" 2>/dev/null || true
    wait_for "$name did not come back" bash -c "! xprop -id $id _NET_WM_STATE | grep -q HIDDEN"
    sleep 0.3
    xdotool windowactivate --sync "$id" 2>/dev/null || true
    xdotool key "$key"
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$id" || break
        sleep 0.1
    done
    xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$id" && fail "$key did not close $name"
    echo "$check_name: $name restored and closed with $key"
}

# A drawing that lasts a while: interior points take 2000 steps.
type_into edit6 2000
click draw
sleep 1

click info
about=$(wait_window '^Programmautor$')
sleep 0.3
xdotool windowminimize "$about"
wait_for "Programmautor was not minimised" hidden "$about"
sleep 0.5
main_geometry
shoot "$work/paused1.png"
sleep 1.5
shoot "$work/paused2.png"
convert "$work/paused1.png" -crop "${area_w}x$area_h+$area_x+$area_y" +repage "$work/area1.png"
convert "$work/paused2.png" -crop "${area_w}x$area_h+$area_x+$area_y" +repage "$work/area2.png"
same "$work/area1.png" "$work/area2.png" || fail "the drawing went on while Programmautor was minimised"
echo "$check_name: the drawing stays paused"
xdotool windowactivate "$about" 2>/dev/null || true
wait_for "Programmautor did not come back" bash -c "! xprop -id $about _NET_WM_STATE | grep -q HIDDEN"
minimise_restore_close "Programmautor" "$about" Return

# The drawing goes on and ends; then a draw command that fails: its error box.
main_geometry
wait_drawing
type_into edit5 abc
click draw
box=$(wait_window '^kelmaro$')
sleep 0.3
minimise_restore_close "the error box" "$box" Return

# The open and save dialogs.
click open
dialog=$(wait_window 'ffnen$')
sleep 0.5
minimise_restore_close "the open dialog" "$dialog" Escape
click save
dialog=$(wait_window '^Speichern unter$')
sleep 0.5
minimise_restore_close "the save dialog" "$dialog" Escape

# "Vorschau", from the open dialog's preview of a picture of one colour.
open_preview_window
dialog=$open_dialog
minimise_restore_close "Vorschau" "$preview" Escape
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
xdotool key Escape
wait_hidden 'ffnen$' || fail "Escape did not close the open dialog"

# The main window answers: "Programm beenden" ends the program.
shoot
quit_by_button
echo "$check_name: screenshot $shot"
