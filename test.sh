#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the formatting, builds Quenlar with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test (the fuzz targets' seeds and fixed findings among them), then the unit
# and http tests again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

tools/format.sh --check
tools/check_licence_lines.sh
cmake --preset test >/dev/null
cmake --build --preset test
ctest --preset test -j"$(nproc)"

# The threads of the transfers and the waits, under ThreadSanitizer.
tools/tsan.sh

# The Debian package, built in Release and checked as a person installing it meets it.
cmake --preset package >/dev/null
cmake --build --preset package
cpack --preset package >/dev/null
tools/check_package.sh build-package/quenlar_*.deb
