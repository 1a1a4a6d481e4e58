#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the tests that ThreadSanitizer can judge (preset "tsan", in build-tsan: the unit and
# http labels without the window) and runs them. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan -j"$(nproc)" "$@"
