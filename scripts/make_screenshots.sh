#!/usr/bin/env bash
# Takes the software-centre screenshots of the window program into
# packaging/screenshots: the main window maximised on a 1280 x 720 virtual
# screen under openbox, once with "Spiralnebel 1" drawn in "Bunt", once with
# "Spiralnebel 3" in "Rot/Grün". The metainfo file names them under the
# project's address, where they are to be put for each release.
# Needs Xvfb, openbox, xdotool and ImageMagick (scripts/setup.sh installs them).
#   bash scripts/make_screenshots.sh [build/release/app/kelmaro]
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/release/app/kelmaro}")
out=$PWD/packaging/screenshots
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

exec 3<>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"
HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 </dev/null &
pids+=($!)
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

cd "$work"
LANG=de_DE.UTF-8 QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
pids+=($!)
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^Kelmaro ' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { cat "$work/program.log"; echo "make_screenshots: no main window" >&2; exit 1; }
sleep 1
# The client area on the screen (xdotool counts the frame twice under openbox).
eval "$(xwininfo -id "$window" | sed -n \
  -e 's/^ *Absolute upper-left X: *\(-*[0-9]*\)/X=\1/p' -e 's/^ *Absolute upper-left Y: *\(-*[0-9]*\)/Y=\1/p' \
  -e 's/^ *Width: *\([0-9]*\)/WIDTH=\1/p' -e 's/^ *Height: *\([0-9]*\)/HEIGHT=\1/p')"
panel_x=$((X + WIDTH - 236)) # the settings panel " Auswahl "
panel_y=$((Y + 33))

# pick <n>: opens the drop-down list and goes n entries down from the chosen
# one (from none: to the n-th).
pick() {
  xdotool mousemove $((panel_x + 220)) $((panel_y + 260)) click 1
  sleep 0.5
  for _ in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
  sleep 0.3
}
# draw <file>: "Zeichne das Fractal", then the screen once the drawing's last
# pixel is set (bottom right of the drawing area no longer the frame's grey).
draw() {
  xdotool mousemove $((panel_x + 120)) $((panel_y + 382)) click 1
  local corner_x=$((X + 2 + WIDTH - 236 - 4 - 6)) corner_y=$((Y + 33 + 15 + HEIGHT - 33 - 17 - 6))
  for _ in $(seq 240); do
    sleep 0.5
    import -window root "$work/shot.png"
    [ "$(convert "$work/shot.png" -format "%[hex:p{$corner_x,$corner_y}]" info: | tail -c 6)" != C0C0C0 ] && break
  done
  sleep 0.5
  mkdir -p "$out"
  import -window root "$out/$1"
  echo "make_screenshots: $out/$1"
}

pick 10 # Spiralnebel 1
draw kelmaro-bunt.png
xdotool mousemove $((panel_x + 98 + 8)) $((panel_y + 196 + 8)) click 1 # Rot/Grün
pick 2 # Spiralnebel 3
draw kelmaro-rotgruen.png
