#!/usr/bin/env bash
# Regenerates ui/resources/portrait.bmp, the picture of the About dialog: the
# whole Apfelmänchen drawn by kelmaro-render at the default depth and colour
# depth, standing upright, 260 x 350 pixels in 256 colours, uncompressed.
#
# The region has equal steps on both axes (3.2 / 350 = 2.38 / 260 within
# 0.1 %), so the figure is not distorted. The drawing is 10 pixels larger than
# the picture; cutting 5 pixels off each side leaves only drawn pixels. Each
# colour value 0xHHBBGGRR is read as the bytes red, green, blue, HH: with HH
# dropped that is exactly the screen's colour for a non-negative value (the
# only kind this region gives; checked below).
#
# Usage: scripts/make_portrait.sh [path/to/kelmaro-render]
set -euo pipefail
cd "$(dirname "$0")/.."
render=${1:-build/release/app/kelmaro-render}
values=$(mktemp)
trap 'rm -f "$values"' EXIT

"$render" --fields "-2,3" "0,9" "-1,19" "1,19" 75000 255 --size 360x270 --values "$values"

negative=$(convert -size 360x270 -depth 8 "RGBA:$values" -crop 350x260+5+5 -alpha extract -format '%[fx:maxima>=0.5]' info:)
if [ "$negative" != 0 ]; then
  echo "make_portrait: the region gives system colours; choose another" >&2
  exit 1
fi

convert -size 360x270 -depth 8 "RGBA:$values" -alpha off -crop 350x260+5+5 +repage -rotate 90 \
  -colors 256 -compress none BMP3:ui/resources/portrait.bmp
