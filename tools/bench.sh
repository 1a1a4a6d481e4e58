#!/usr/bin/env bash
# Builds the benchmarks in Release in build-bench and runs them; arguments go to the
# benchmark program (e.g. --benchmark_filter=Reader --benchmark_repetitions=5).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENLAR_BENCH=ON \
    -DQUENLAR_TESTS=OFF -DQUENLAR_SANITIZE=OFF >/dev/null
cmake --build "$build" -j2 --target quenlar_bench
"$build/bench/quenlar_bench" "$@"
