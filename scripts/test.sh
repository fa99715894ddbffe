#!/usr/bin/env bash
# Installs what Kelmaro needs, builds it and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELMARO_TESTS=ON >/dev/null
cmake --build build/test
ctest --test-dir build/test --output-on-failure -j2 --timeout 600
