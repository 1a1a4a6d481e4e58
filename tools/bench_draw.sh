#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quenlar-draw from quenlar-local beside what a user would run instead, as speed ratios of one
# run: curl fetching the same 200 batches of 10,000 values with many addresses on one kept
# connection, its output to the same place, and for --list a curl that reads nothing
# (curl -s file:///dev/null), which is about the start-up of a program. Each pair runs in turn,
# A B A B ..., after one warm-up of each; the ratio is curl's time over quenlar-draw's, pair by
# pair, and its median is printed (above 1: quenlar-draw is the faster). Builds in Release
# (preset "bench", in build-bench).
#   tools/bench_draw.sh [RUNS]   (default 11 pairs)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev curl

runs=${1:-11}
build=build-bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target quenlar-draw quenlar-local >/dev/null

work=$(mktemp -d)
"$build/quenlar-local" --port 0 >"$work/local.log" &
local_pid=$!
trap 'kill $local_pid 2>/dev/null; rm -rf "$work"' EXIT
until grep -q listening "$work/local.log"; do sleep 0.05; done
base=$(sed -n 's/.*listening on //p' "$work/local.log")
sed "s|http://127.0.0.1:8642|$base|" Services.xml >"$work/Services.xml"

batches=200
integers=()
bytes=()
for _ in $(seq 1 $batches); do
    integers+=("$base/integers?num=10000&min=0&max=255")
    bytes+=("$base/bytes")
done
draw=("$build/quenlar-draw" --catalogue "$work/Services.xml")

# Every command writes to /dev/null; the counts fetch exactly $batches batches of 10,000: a
# sync draw takes nine tenths of a batch and a number, --range 1..6 uses 252 of 256 values.
raw=("${draw[@]}" -s "Local integers" --raw -n 2000000)
binary=("${draw[@]}" -s "Local bytes (POST)" --raw --binary -n 2000000)
range=("${draw[@]}" -s "Local integers" --range 1..6 -n 1960000)
numbers=("${draw[@]}" -s "Local integers" -n 1800000)
list=("${draw[@]}" --list)
curl_integers=(curl -s "${integers[@]}")
curl_bytes=(curl -s -d nbytes=10000 "${bytes[@]}")
curl_start=(curl -s file:///dev/null)

# Nanoseconds of one run of the command.
elapsed() {
    local start
    start=$(date +%s%N)
    "$@" >/dev/null
    echo $(($(date +%s%N) - start))
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# compare NAME GOAL A B: A and B name arrays holding the commands.
compare() {
    local name=$1 goal=$2
    local -n a=$3 b=$4
    local ratios=() a_times=() b_times=() ta tb
    elapsed "${a[@]}" >/dev/null
    elapsed "${b[@]}" >/dev/null
    for _ in $(seq 1 "$runs"); do
        ta=$(elapsed "${a[@]}")
        tb=$(elapsed "${b[@]}")
        a_times+=("$ta")
        b_times+=("$tb")
        ratios+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.4f", b / a }')")
    done
    local ratio a_ms b_ms
    ratio=$(printf '%s\n' "${ratios[@]}" | median)
    a_ms=$(($(printf '%s\n' "${a_times[@]}" | median) / 1000000))
    b_ms=$(($(printf '%s\n' "${b_times[@]}" | median) / 1000000))
    awk -v n="$name" -v r="$ratio" -v g="$goal" -v a="$a_ms" -v b="$b_ms" 'BEGIN {
        printf "%-26s %5d ms  %-22s %5d ms  %.2fx (goal %.1fx: %s)\n",
               n, a, "beside its curl", b, r, g, (r >= g ? "met" : "missed") }'
}

echo "median of $runs pairs; ratio: curl's time / quenlar-draw's time"
compare "--raw" 0.9 raw curl_integers
compare "--raw --binary" 0.9 binary curl_bytes
compare "--range 1..6" 0.7 range curl_integers
compare "drawn numbers" 0.6 numbers curl_integers
compare "--list" 1.0 list curl_start
