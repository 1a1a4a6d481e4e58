#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quenlar-draw --shuffle of a million lines from quenlar-local over loopback beside shuf of the
# same file, what a user would run instead, as the ratio of one run: shuf's time over
# quenlar-draw's, the median of pairs run in turn (tools/bench_pairs.sh). The goal is at most
# twice shuf's time, a ratio of 0.5 or more. The shuffle takes log2(1000000!) = 18.5 million
# bits: 2.3 million values of "Local integers" (0 to 255), 232 requests of 10,000. Builds in
# Release (preset "bench", in build-bench).
#   bench/shuffle.sh [RUNS]   (default 11 pairs)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
source tools/bench_pairs.sh
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev

runs=${1:-11}
build=build-bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target quenlar-draw quenlar-local >/dev/null

start_local_service "$build"

# A raffle's list: a million entrants, one a line.
seq -f "entrant %07g" 1 1000000 >"$work/entrants.txt"
shuffle=("$build/quenlar-draw" --catalogue "$work/Services.xml" -s "Local integers" --shuffle
    "$work/entrants.txt")
shuf=(shuf "$work/entrants.txt")

echo "median of $runs pairs; ratio: shuf's time / quenlar-draw's time"
compare "--shuffle 1,000,000 lines" 0.5 shuffle shuf "beside shuf"
