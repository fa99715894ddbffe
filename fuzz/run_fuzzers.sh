#!/bin/bash
# Builds the libFuzzer targets (clang++, ASan + UBSan) and runs each for the
# given number of seconds, FUZZ_JOBS at a time (default 2).
#
#   fuzz/run_fuzzers.sh [seconds per target, default 600] [target ...]
#
# Seeds: the public test pictures in tests/data (read in place, never
# copied) and fuzz/seeds/. Each target's growing corpus, its log and any
# finding (crash-*, leak-*, timeout-*, oom-*) land in build/fuzz/run/<target>/.
# FUZZ_KEEP_GOING=1 runs libFuzzer in fork mode and goes on after a finding.
# An input that takes more than FUZZ_TIMEOUT seconds (default 2) is a finding.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
corpus=$root/tests/data
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
seconds=${1:-600}
shift || true

all=(fuzz_bmp fuzz_metafile fuzz_gif fuzz_jpeg fuzz_icon fuzz_parse)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKELMARO_FUZZ=ON -DKELMARO_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}"

seeds_for() {
    case "$1" in
    fuzz_bmp) echo "$corpus/bmp" ;;
    fuzz_metafile) echo "$corpus/emf $corpus/wmf" ;;
    fuzz_gif) echo "$corpus/gif" ;;
    fuzz_jpeg) echo "$corpus/jpeg" ;;
    fuzz_icon) echo "$corpus/ico" ;;
    fuzz_parse) echo "$here/seeds/parse" ;;
    esac
}

max_len_for() {
    case "$1" in
    fuzz_parse) echo 64 ;;
    *) echo 65536 ;;
    esac
}

run_one() {
    local target=$1
    local dir="$build/run/$target"
    mkdir -p "$dir/corpus"
    local seeds
    seeds=$(seeds_for "$target")
    local extra=()
    if [ "${FUZZ_KEEP_GOING:-0}" = 1 ]; then
        extra=(-fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
    fi
    echo "== $target: ${seconds}s, log $dir/log.txt"
    # shellcheck disable=SC2086
    (cd "$dir" && QT_QPA_PLATFORM=offscreen "$build/fuzz/$target" corpus $seeds \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout="${FUZZ_TIMEOUT:-2}" -max_len="$(max_len_for "$target")" \
        -artifact_prefix="$dir/" -print_final_stats=1 "${extra[@]}" >log.txt 2>&1) || true
    echo "== $target done: $(grep -E "^#[0-9]+" "$dir/log.txt" | tail -1)"
    ls "$dir" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' | sed "s|^|   finding: $dir/|" || true
}
export -f run_one seeds_for max_len_for
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export build corpus here seconds FUZZ_TIMEOUT

printf '%s\n' "${targets[@]}" | xargs -P "${FUZZ_JOBS:-2}" -I{} bash -c 'run_one {}'
