#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Numbers a second through quenlar-draw --raw -n 1000000 from quenlar-local, beside the curl
# command fetching the same batches (100 requests of 10,000 values, one after another in one
# process, to /dev/null). Like quenlar-draw, curl opens a connection for each batch: on a
# kept-alive connection the local service answers each batch about twice as slowly. Builds in Release (preset "bench", in build-bench). Prints the
# median of RUNS runs of each (default 5, taken in turn) and the ratio.
#   tools/bench_draw.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev curl

runs=${1:-5}
build=build-bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target quenlar-draw quenlar-local >/dev/null

work=$(mktemp -d)
# The pace and the settings of a folder of the benchmark's own: every run starts alike.
export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" \
    XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME"
"$build/quenlar-local" --port 0 >"$work/local.log" &
local_pid=$!
trap 'kill $local_pid 2>/dev/null; rm -rf "$work"' EXIT
until grep -q listening "$work/local.log"; do sleep 0.05; done
base=$(sed -n 's/.*listening on //p' "$work/local.log")
sed "s|http://127.0.0.1:8642|$base|" Services.xml >"$work/Services.xml"

count=1000000
batches=100
urls=()
for _ in $(seq 1 $batches); do
    urls+=(-o /dev/null "$base/integers?num=10000&min=0&max=255")
done

# Nanoseconds of one run of the command.
elapsed() {
    local start
    start=$(date +%s%N)
    "$@" >/dev/null
    echo $(($(date +%s%N) - start))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

draw_times=()
curl_times=()
for _ in $(seq 1 "$runs"); do
    draw_times+=("$(elapsed "$build/quenlar-draw" --catalogue "$work/Services.xml" --raw -n $count)")
    curl_times+=("$(elapsed curl -s -H "Connection: close" "${urls[@]}")")
done
draw=$(printf '%s\n' "${draw_times[@]}" | median)
curl=$(printf '%s\n' "${curl_times[@]}" | median)
echo "quenlar-draw --raw -n $count: $((draw / 1000000)) ms, $((count * 1000000000 / draw)) values/s"
echo "curl, the same $batches batches: $((curl / 1000000)) ms, $((count * 1000000000 / curl)) values/s"
awk -v a="$draw" -v b="$curl" 'BEGIN { printf "ratio quenlar-draw / curl: %.2f (median of %d runs each)\n", a / b, '"$runs"' }'
