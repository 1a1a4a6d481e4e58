#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the window: time from start to the window shown (under Xvfb) and peak memory
# with 10,000,000 numbers listed. Builds with the preset "bench", in build-bench.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev xvfb xauth x11-utils time
build=build-bench
cmake --preset bench >/dev/null
cmake --build --preset bench --target quenlar window_bench window_memory >/dev/null

# The settings and the pace of a folder of the benchmark's own: the same start every run.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"

echo "Start to window shown (ms), 5 runs:"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    for run in 1 2 3 4 5; do
        start=$(date +%s%N)
        "$1" & app=$!
        until xwininfo -name Quenlar >/dev/null 2>&1; do
            kill -0 $app 2>/dev/null || { echo "  the program ended before its window showed"; exit 1; }
            sleep 0.005
        done
        echo "  $(( ($(date +%s%N) - start) / 1000000 ))"
        kill $app; wait $app 2>/dev/null || true
    done
' _ "$PWD/$build/quenlar"

echo "Peak memory with 10,000,000 numbers listed:"
QT_QPA_PLATFORM=offscreen /usr/bin/time -v "$build/bench/window_memory" 2>&1 \
    | grep -E "Maximum resident set size" | sed 's/^\s*/  /'

QT_QPA_PLATFORM=offscreen "$build/bench/window_bench" "$@"
