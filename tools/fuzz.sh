#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang in build-fuzz and runs each for SECONDS (default
# 60). Corpora grow in build-fuzz/corpus/<target>, crash, timeout and out-of-memory inputs
# land in build-fuzz/crashes/. A finding that was fixed keeps its input in
# tests/fuzz/regressions/<target>/.
#
#   tools/fuzz.sh [SECONDS]
#   tools/fuzz.sh --replay      no fuzzing: each target runs its seeds and saved regressions
#                               once (./test.sh does this in the test build instead)
#   FUZZ_TARGETS="fuzz_reader"  only these targets (default: all)
#   FUZZ_JOBS=2                 two targets at a time (default 1)
#   FUZZ_OPTIONS="-only_ascii=1" extra libFuzzer options
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

replay=false
if [ "${1:-}" = "--replay" ]; then
    replay=true
    shift
fi
seconds=${1:-60}
targets=(${FUZZ_TARGETS:-fuzz_reader fuzz_hextext fuzz_catalogue fuzz_retry_after fuzz_request_plan
         fuzz_draw_options})
jobs=${FUZZ_JOBS:-1}
build=build-fuzz

# The preset instruments the project's libraries for coverage (the targets link libFuzzer)
# and builds Debug at -O1: Qt's own assertions stay on and the fuzzer stays fast enough.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2 --target "${targets[@]}"

seeds="$build/seeds"
rm -rf "$seeds"
python3 tests/fuzz/make_seeds.py . "$seeds"
mkdir -p "$build/crashes"

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

if $replay; then
    status=0
    for target in "${targets[@]}"; do
        inputs=("$seeds/$target")
        [ -d "tests/fuzz/regressions/$target" ] && inputs+=("tests/fuzz/regressions/$target")
        # -runs=0: the inputs once each, no fuzzing.
        if "$build/tests/fuzz/$target" -runs=0 -timeout=30 \
            -artifact_prefix="$build/crashes/replay-$target-" "${inputs[@]}" \
            >"$build/$target.replay.log" 2>&1; then
            echo "$target: $(find "${inputs[@]}" -type f | wc -l) inputs ok"
        else
            echo "$target: FAILED (see $build/$target.replay.log)"
            tail -20 "$build/$target.replay.log"
            status=1
        fi
    done
    exit $status
fi

run() {
    local target=$1
    local corpus="$build/corpus/$target"
    local extra=()
    [ -f "tests/fuzz/${target#fuzz_}.dict" ] && extra+=("-dict=tests/fuzz/${target#fuzz_}.dict")
    mkdir -p "$corpus"
    # A few seconds for one input is far beyond any real catalogue or reply: slow inputs
    # are findings.
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=5 \
        -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" "${extra[@]}" \
        ${FUZZ_OPTIONS:-} "$corpus" "$seeds/$target" >"$build/$target.log" 2>&1
}

status=0
pids=()
names=()
for target in "${targets[@]}"; do
    run "$target" &
    pids+=($!)
    names+=("$target")
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        sleep 1
    done
done
for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
        result=ok
    else
        result="FINDING (see $build/${names[$i]}.log and $build/crashes/)"
        status=1
    fi
    echo "${names[$i]}: $result"
    grep -E '^#[0-9]+.*(DONE|cov:)' "$build/${names[$i]}.log" | tail -1 || true
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$build/${names[$i]}.log" || true
    echo "  corpus: $(find "$build/corpus/${names[$i]}" -type f | wc -l) files"
done
exit $status
