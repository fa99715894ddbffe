#!/usr/bin/env bash
# Takes the software-centre screenshots of the window program into
# packaging/screenshots: the main window maximised on a 1280 x 720 virtual
# screen under openbox, once with "Spiralnebel 1" drawn in "Bunt", once with
# "Spiralnebel 3" in "Rot/Grün". The metainfo file names them under the
# project's address, where they are to be put for each release.
# Needs Xvfb, openbox, xdotool and ImageMagick (scripts/setup.sh installs
# them) and a build with its tests (the README's test command makes
# build/test), whose layout program tells where the controls are.
#   bash scripts/make_screenshots.sh [build/test/app/kelmaro]
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/test/app/kelmaro}")
out=$PWD/packaging/screenshots
check_name=make_screenshots
with_window_manager=yes
screen_size=1280x720
source tests/e2e/xvfb_session.sh
shot=$work/shot.png

# pick <n>: opens the drop-down list and goes n entries down from the chosen
# one (from none: to the n-th).
pick() {
  click examples
  sleep 0.5
  for _ in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
  sleep 0.3
}
# draw <file>: "Zeichne das Fractal", then the screen once the drawing is done.
draw() {
  click draw
  wait_drawing
  sleep 0.5
  mkdir -p "$out"
  shoot "$out/$1"
  echo "make_screenshots: $out/$1"
}

start_session
wait_main_window
sleep 0.5
main_geometry # once maximised
pick 10 # Spiralnebel 1
draw kelmaro-bunt.png
click rotgruen
pick 2 # Spiralnebel 3
draw kelmaro-rotgruen.png
