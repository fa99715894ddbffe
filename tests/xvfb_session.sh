# Shared start of the end-to-end checks on a virtual X server (sourced).
# The caller sets check_name, program and shot, then calls start_session and,
# where it needs the main window, wait_main_window (sets window, X, Y, WIDTH, HEIGHT).
work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
program_pid=""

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
    exit 1
}

expect() { # name actual expected
    [ "$2" = "$3" ] || fail "$1: $2, expected $3"
    echo "$check_name: $1 $2"
}

# Starts Xvfb on a free display number (chosen by the server itself) and the
# program in it, in a German locale (texts with a decimal comma), inside $work.
# With with_window_manager=yes, openbox manages the windows (frames, caption
# buttons), started before the program with its default settings.
start_session() {
    exec 3<> "$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -n1 "$work/display")"

    if [ "${with_window_manager:-}" = yes ]; then
        HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 </dev/null &
        wm_pid=$!
        for _ in $(seq 50); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
            sleep 0.1
        done
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "openbox did not start"
    fi

    cd "$work"
    LANG=de_DE.UTF-8 LC_ALL= QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
    program_pid=$!
}

wait_main_window() {
    window=""
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name '^Kelmaro ' 2>/dev/null | head -n1 || true)
        [ -n "$window" ] && break
        kill -0 "$program_pid" 2>/dev/null || fail "program ended at start"
        sleep 0.1
    done
    [ -n "$window" ] || fail "no main window"
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$window")"
}
