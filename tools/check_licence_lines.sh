#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a tracked source file lacks its SPDX licence line near the top.
set -euo pipefail
cd "$(dirname "$0")/.."
missing=0
while IFS= read -r -d '' file; do
    if ! head -n 3 "$file" | grep -q "SPDX-License-Identifier:"; then
        echo "no SPDX licence line: $file" >&2
        missing=1
    fi
done < <(git ls-files -z -- '*.cpp' '*.h' '*.sh' '*.cmake' '*CMakeLists.txt' '*.py' '*.1')
exit "$missing"
