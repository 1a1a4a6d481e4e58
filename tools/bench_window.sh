#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the window: time from start to the window shown (under Xvfb), peak memory with
# 10,000,000 numbers listed, the printing pace and its processor time at speed 1 and 0 (shown
# under Xvfb, against quenlar-local), and the longest hold of the window's thread while it
# reads 15 MB replies. Builds with the preset "bench", in build-bench. Run it on a quiet
# machine: the pace and the processor time are the user's figures only when nothing else runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev xvfb xauth x11-utils time
build=build-bench
cmake --preset bench >/dev/null
cmake --build --preset bench --target quenlar quenlar-local window_bench window_memory \
    window_pace window_hold bare_window >/dev/null

# The settings and the pace of a folder of the benchmark's own: the same start every run.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"

echo "Start to window shown (ms): the window against a bare window with one label (baseline),"
echo "in alternating pairs, 9 runs:"
xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash -c '
    shown() { # program, window title: milliseconds from start to the window mapped
        start=$(date +%s%N)
        "$1" & app=$!
        until xwininfo -name "$2" 2>/dev/null | grep -q IsViewable; do
            kill -0 $app 2>/dev/null || { echo "the program ended before its window showed" >&2; exit 1; }
            sleep 0.002
        done
        echo $(( ($(date +%s%N) - start) / 1000000 ))
        kill $app; wait $app 2>/dev/null || true
    }
    "$1" & warm=$!; sleep 1; kill $warm; wait $warm 2>/dev/null || true # the files in the cache
    pairs=$(for run in 1 2 3 4 5 6 7 8 9; do echo "$(shown "$1" Quenlar) $(shown "$2" "Bare window")"; done)
    median() { sort -n | sed -n 5p; }
    echo "$pairs" | awk '\''{ printf "  %d ms (bare: %d ms)\n", $1, $2 }'\''
    window=$(echo "$pairs" | cut -d" " -f1 | median)
    bare=$(echo "$pairs" | cut -d" " -f2 | median)
    ratio=$(echo "$pairs" | awk '\''{ printf "%.3f\n", $1 / $2 }'\'' | median)
    echo "  median: $window ms against $bare ms; median ratio ${ratio}x (goals: at most 150 ms, at most 1.3x)"
' _ "$PWD/$build/quenlar" "$PWD/$build/bench/bare_window"

echo "Peak memory with 10,000,000 numbers listed:"
QT_QPA_PLATFORM=offscreen /usr/bin/time -v "$build/bench/window_memory" 2>&1 \
    | grep -E "Maximum resident set size" | sed 's/^\s*/  /'

# Against quenlar-local on a port of its own, stopped when the script ends.
local_log=$(mktemp)
"$build/quenlar-local" --port 0 >"$local_log" 2>&1 &
local_pid=$!
trap 'kill $local_pid 2>/dev/null || true; rm -f "$local_log"' EXIT
source tools/wait_for_address.sh
wait_for_address "$local_log" quenlar-local

echo "Printing, the window shown under Xvfb, 10 s after a second to settle:"
xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash -c '
    pace=$1 url=$2
    window=$(QT_QPA_PLATFORM=xcb "$pace" "$url" 1 10)
    distribution=$(QT_QPA_PLATFORM=xcb "$pace" "$url" 1 10 --distribution)
    timer=$(QT_QPA_PLATFORM=xcb "$pace" --timer 1 10)
    fastest=$(QT_QPA_PLATFORM=xcb "$pace" "$url" 0 10)
    echo "  speed 1, the window: $window"
    echo "  speed 1, the window with the Distribution window open: $distribution"
    echo "  speed 1, a bare 1 ms timer in a shown window (baseline): $timer"
    awk -v w="${distribution%% *}" -v t="${timer%% *}" \
        '\''BEGIN { printf "  numbers per timer tick: %.3f (goal: 990 per second, at most 15%% of one core)\n", w / t }'\''
    echo "  speed 0 (the timer stands still): $fastest"
' _ "$PWD/$build/bench/window_pace" "$url"

echo "Longest hold of the window's thread, buffer length 100, speed 1, 10 s (offscreen):"
echo "  $(QT_QPA_PLATFORM=offscreen "$build/bench/window_hold" 15000000 10)"
echo "  $(QT_QPA_PLATFORM=offscreen "$build/bench/window_hold" 400 10) (baseline: small replies)"

QT_QPA_PLATFORM=offscreen "$build/bench/window_bench" "$@"
