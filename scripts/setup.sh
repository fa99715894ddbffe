#!/usr/bin/env bash
# Installs the Debian packages Kelmaro needs to build, test and run.
# Idempotent: does nothing (and needs no network) when everything is present.
set -euo pipefail

packages=(
  build-essential dpkg-dev cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libxcb1-dev
  libjpeg62-turbo-dev libgif-dev libpng-dev
  libgtest-dev googletest
  clang libclang-rt-dev clang-format
  xvfb xauth x11-apps x11-utils xdotool imagemagick openbox
  fonts-dejavu-core fonts-liberation
  appstream desktop-file-utils file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: run as root (or install the packages above by hand)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
