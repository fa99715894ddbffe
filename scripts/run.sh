#!/usr/bin/env bash
# Installs what Kelmaro needs, builds it in Release and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELMARO_TESTS=OFF >/dev/null
cmake --build build/release
exec build/release/app/kelmaro "$@"
