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
source tools/bench_pairs.sh
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev curl

runs=${1:-11}
build=build-bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target quenlar-draw quenlar-local >/dev/null

start_local_service "$build"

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

echo "median of $runs pairs; ratio: curl's time / quenlar-draw's time"
compare "--raw" 0.9 raw curl_integers
compare "--raw --binary" 0.9 binary curl_bytes
compare "--range 1..6" 0.7 range curl_integers
compare "drawn numbers" 0.6 numbers curl_integers
compare "--list" 1.0 list curl_start
