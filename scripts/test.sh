#!/usr/bin/env bash
# Installs what Kelmaro needs, builds it and runs every test through ctest:
# first the Release build (its suite once on all processors, once on one),
# then the engine's tests built with ThreadSanitizer (the fast renderer's
# threads), then the whole suite again built with AddressSanitizer and
# UndefinedBehaviorSanitizer (any finding fails the run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)

echo "== Release build and tests"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELMARO_TESTS=ON >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 600

echo "== Release tests again, all on one processor"
# A test that only passes when its threads run side by side fails here. The
# screen checks (a virtual X server of their own) and the package build stay out.
first_cpu=$(taskset -pc $$ | sed -E 's/.*: *([0-9]+).*/\1/')
taskset -c "$first_cpu" ctest --test-dir build/test --output-on-failure -j 2 --timeout 600 -E '^xvfb|^package_deb'

echo "== ThreadSanitizer build and engine tests"
# The engine's tests alone (about a minute on two cores, build included),
# but for the three that run single long orbits for tens of seconds there
# and whose threads the others exercise alike.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -fsanitize=thread" \
  -DCMAKE_C_FLAGS="-O1 -fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DKELMARO_TESTS=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target engine_tests
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/engine_tests --gtest_brief=1 \
  --gtest_filter='-DrawMandelbrotFastLongOrbits.LongOrbitEndsWithTheRegistersOfItsEscape:DrawMandelbrotFastLongOrbits.DepthZeroRunsAnOrbitPast2To24StepsToItsEscape:DrawMandelbrotFast.ExamplesInBothColourModesMatchTheReference'

echo "== Sanitizer build and tests"
# -O1 keeps the instrumented build and its run short; the end-to-end screen
# check runs in the Release pass only.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_C_FLAGS=-O1 \
  -DKELMARO_SANITIZE=ON -DKELMARO_TESTS=ON >/dev/null
cmake --build build/asan -j "$jobs"
# Leak detection is on; tests/support/lsan.supp names the leaks of system
# libraries that show at exit. The single long orbits (the label "long" and
# the fast renderer's two long-orbit tests) stay out as in the pass before:
# minutes of arithmetic here on two cores, over the memory the short orbits
# use alike.
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900 -LE long \
  -E '^xvfb|^DrawMandelbrotFastLongOrbits[.](LongOrbitEnds|DepthZeroRunsAnOrbitPast)'
