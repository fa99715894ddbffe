# Shared helper of the end-to-end checks on a virtual X server (sourced by
# tests/e2e/xvfb_*_check.sh, bench/window_draw.sh and
# scripts/make_screenshots.sh). The caller sets check_name, program and shot,
# and may set with_window_manager=yes (openbox manages the windows),
# screen_depth (bits per pixel, default 24), screen_size (default 1024x768)
# and run_on (an array of the command that Xvfb, openbox and the program are
# started under, for instance taskset); then it calls start_session and, for
# the main window, wait_main_window. Controls are named as in the window's
# layout header (ui/tform1_layout.h), read through the layout_points program:
# its path is $KELMARO_LAYOUT_POINTS, else found in the program's build
# folder (a build with its tests).
work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
program_pid=""
screen_depth=${screen_depth:-24}
screen_size=${screen_size:-1024x768}
screen_width=${screen_size%x*}
screen_height=${screen_size#*x}

cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "$check_name: FAIL: $*" >&2
    [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log" >&2
    [ -s "$work/xvfb.log" ] && sed 's/^/  Xvfb: /' "$work/xvfb.log" >&2
    exit 1
}

expect() { # name actual expected
    [ "$2" = "$3" ] || fail "$1: $2, expected $3"
    echo "$check_name: $1 $2"
}

[ -n "${run_on+set}" ] || run_on=()

layout_points=${KELMARO_LAYOUT_POINTS:-$(dirname "$program")/../tests/e2e/kelmaro_layout_points}
[ -x "$layout_points" ] || fail "no layout program $layout_points (set KELMARO_LAYOUT_POINTS)"
eval "$("$layout_points")"

# Starts Xvfb on a free display number (chosen by the server itself), openbox
# when asked for, and the program with the given arguments in a German locale
# (texts with a decimal comma), inside $work. The server does not reset when
# its last client goes (-noreset): a probe's short connection would otherwise
# leave the next client a server in the middle of its reset.
start_session() {
    exec 3<> "$work/display"
    "${run_on[@]}" Xvfb -displayfd 3 -screen 0 "${screen_size}x$screen_depth" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$work/display")"

    if [ "${with_window_manager:-}" = yes ]; then
        HOME="$work" "${run_on[@]}" openbox --sm-disable >"$work/openbox.log" 2>&1 </dev/null &
        wm_pid=$!
        for _ in $(seq 50); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
            sleep 0.1
        done
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "openbox did not start"
    fi

    cd "$work"
    LANG=de_DE.UTF-8 LC_ALL= QT_QPA_PLATFORM=xcb "${run_on[@]}" "$program" "$@" >"$work/program.log" 2>&1 &
    program_pid=$!
}

find_window() { # title pattern -> id of a visible window, or nothing
    xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true
}
wait_window() { # title pattern -> id of a visible window; fails after 10 s
    local id=""
    for _ in $(seq 100); do
        id=$(find_window "$1")
        [ -n "$id" ] && break
        kill -0 "$program_pid" 2>/dev/null || fail "program ended while waiting for $1"
        sleep 0.1
    done
    [ -n "$id" ] || fail "no window $1"
    echo "$id"
}
wait_hidden() { # title pattern; true once no such window is visible (5 s at most)
    for _ in $(seq 50); do
        [ -z "$(find_window "$1")" ] && return 0
        sleep 0.1
    done
    return 1
}
wait_for() { # description, command...: the command within 5 s, else fail
    local what=$1
    shift
    for _ in $(seq 50); do
        "$@" && return 0
        sleep 0.1
    done
    fail "$what"
}

# Client area of window $1 on the screen: sets cx, cy, cw, ch.
client() {
    eval "$(xwininfo -id "$1" | sed -n \
        -e 's/^ *Absolute upper-left X: *\(-*[0-9]*\)/cx=\1/p' \
        -e 's/^ *Absolute upper-left Y: *\(-*[0-9]*\)/cy=\1/p' \
        -e 's/^ *Width: *\([0-9]*\)/cw=\1/p' -e 's/^ *Height: *\([0-9]*\)/ch=\1/p')"
}
# The window manager's frame of window $1: sets fl, fr, ft, fb.
frame() {
    read -r fl fr ft fb < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= *//; s/,//g')
}

# Waits for the main window; sets window and its client area (cx, cy, cw,
# ch) and the drawing area on the screen (area_x, area_y, area_w, area_h).
wait_main_window() {
    window=$(wait_window '^Kelmaro ')
    sleep 0.5
    main_geometry
}
main_geometry() {
    client "$window"
    area_x=$((cx + layout_area_left))
    area_y=$((cy + layout_area_top))
    area_w=$((cw - layout_area_left - layout_area_right))
    area_h=$((ch - layout_area_top - layout_area_bottom))
}

# The box of a control of the main window on the screen, by its name in the
# layout (info, open, save, exit, edit1 to edit6, bunt, rotgruen, examples,
# draw): sets bx, by, bw, bh. The main window's client area as last read.
box() {
    local spec
    spec=$(eval echo "\${layout_$1:-}")
    [ -n "$spec" ] || fail "no control $1 in the layout"
    local anchor x y
    read -r anchor x y bw bh <<<"$spec"
    case $anchor in
    left) bx=$((cx + x)) ;;
    settings) bx=$((cx + cw - layout_settings_width + x)) ;;
    right) bx=$((cx + cw + x)) ;;
    esac
    by=$((cy + y))
}
# Clicks the middle of a control of the main window (see box).
click() {
    box "$1"
    xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) click 1
}

# A screenshot of the whole screen into $1 (default $shot). On a palette
# display the root window's colours are not the program's: there take a
# window instead (shoot_window).
shoot() {
    import -window root "${1:-$shot}"
}
shoot_window() { # window id, file
    import -window "$1" "$2"
}
pixel() { # file x y -> RRGGBB
    convert "$1" -format "%[hex:p{$2,$3}]" info: | tail -c 6
}
area_pixel() { # x y in the drawing area -> RRGGBB on $shot
    pixel "$shot" $((area_x + $1)) $((area_y + $2))
}
# Waits until the drawing's last pixel (width - 5, height - 5) is drawn.
wait_drawing() {
    for _ in $(seq 240); do
        sleep 0.5
        shoot
        [ "$(area_pixel $((area_w - 5)) $((area_h - 5)))" != "C0C0C0" ] && return 0
    done
    fail "drawing did not finish"
}

# Types a full name into the name field of the file dialog $1 (its text
# replaced); confirming it is the caller's.
type_file_name() { # dialog id, name
    xdotool windowactivate --sync "$1" 2>/dev/null || true
    xdotool key --window "$1" ctrl+a
    xdotool type --delay 20 "$2"
}

# "Bild speichern" with the name $1 typed and confirmed; fails unless the
# dialog closes and $1.bmp is written.
save_by_dialog() { # name without .bmp
    click save
    local save
    save=$(wait_window "Speichern unter")
    sleep 0.5
    type_file_name "$save" "$1"
    xdotool key Return
    wait_hidden "Speichern unter" || fail "the save dialog did not close"
    for _ in $(seq 50); do
        [ -s "$1.bmp" ] && break
        sleep 0.1
    done
    [ -s "$1.bmp" ] || fail "$(basename "$1").bmp not written"
}

# "Bild laden" with a picture of one colour (40 x 30, magenta) typed into the
# open dialog, then a double click on its preview: sets open_dialog and
# preview (the "Vorschau" window).
open_preview_window() {
    convert -size 40x30 xc:'#FF00FF' "BMP3:$work/magenta.bmp"
    click open
    open_dialog=$(wait_window 'ffnen$')
    sleep 0.5
    type_file_name "$open_dialog" "$work/magenta.bmp"
    sleep 1
    shoot
    local pw ph px py
    read -r pw ph px py <<<"$(convert "$shot" -fill black +opaque '#FF00FF' -trim -format '%w %h %X %Y' info:)"
    [ "$pw" -le 40 ] && [ "$ph" -le 30 ] || fail "no preview of the picture found: $pw x $ph"
    xdotool mousemove $((px + pw / 2)) $((py + ph / 2)) click --repeat 2 --delay 80 1
    preview=$(wait_window '^Vorschau$')
    sleep 0.5
}

# Waits for the program to end (10 s at most) and expects exit code 0.
wait_program_end() {
    for _ in $(seq 100); do
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$program_pid" 2>/dev/null && fail "program still running after $1"
    local status=0
    wait "$program_pid" || status=$?
    program_pid=""
    expect "exit code after $1" "$status" "0"
}
# "Programm beenden", then the program's end.
quit_by_button() {
    main_geometry
    click exit
    wait_program_end "Programm beenden"
}
