#!/usr/bin/env bash
# Checks the formatting, builds Quenlar with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

tools/format.sh --check
cmake --preset test >/dev/null
cmake --build --preset test
ctest --preset test -j"$(nproc)"
