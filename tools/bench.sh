#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the benchmarks in Release (preset "bench", in build-bench) and runs them: the reply
# reader, the draws, numbers fetched from quenlar-local end to end, batches over loopback TLS,
# and the curl command fetching the same batches. The reader runs three times, the draws and
# fetches five (also a batch of a mix of two services beside its slower source); the ratios
# against the baselines of the same run come last. Arguments go to
# the benchmark programs (e.g. --benchmark_filter=Reader). tools/bench_window.sh measures the
# window.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev curl

build=build-bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target quenlar_bench draw_bench quenlar-local
# The allocator keeps what is freed: otherwise a benchmark whose vector grows past the heap's
# trim threshold gives its memory back every iteration and pays some 64 page faults for it
# again, which on a virtual machine can cost ten times the split being measured.
export GLIBC_TUNABLES=glibc.malloc.trim_threshold=268435456:glibc.malloc.mmap_threshold=268435456
results=$(mktemp -d)
"$build/bench/quenlar_bench" --benchmark_repetitions=3 --benchmark_out="$results/reader.json" "$@"
# Repetitions interleaved at random, so that a machine that speeds up or slows down during
# the run shifts a benchmark and its baseline alike.
"$build/bench/draw_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_out="$results/draw.json" "$@"
python3 tools/bench_ratios.py "$results"/*.json
rm -rf "$results"

# The curl command on the same batches, one process and connection per batch.
log=$(mktemp)
"$build/quenlar-local" --port 0 >"$log" &
local_pid=$!
trap 'kill $local_pid 2>/dev/null; rm -f "$log"' EXIT
until grep -q listening "$log"; do sleep 0.05; done
url="$(sed -n 's/.*listening on //p' "$log")/integers?num=10000&min=0&max=255"
batches=100
start=$(date +%s%N)
for _ in $(seq 1 $batches); do curl -s -o /dev/null "$url"; done
elapsed=$(( $(date +%s%N) - start ))
echo "curl command: $batches batches of 10,000 in $((elapsed / 1000000)) ms:" \
     "$(( batches * 10000 * 1000000000 / elapsed )) values/s"
