#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the HTTP tests with ThreadSanitizer (preset "tsan", in build-tsan) and runs them: the request object's
# own tests, then the random source against loopback servers. Extra arguments go to each test
# binary (e.g. --gtest_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-tsan
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j2 --target platform_http_tests fetch_tests

export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
status=0
for binary in platform_http_tests fetch_tests; do
    "$build/tests/$binary" "$@" || status=$?
done
exit "$status"
