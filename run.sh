#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Quenlar, starts the local random service and opens the window. Without a
# display it runs under Xvfb, clicks Start, saves a screenshot to build/screenshot.png
# and ends the program.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    headless=1
fi
packages=("${BUILD_PACKAGES[@]}")
[ "$headless" = 1 ] && packages+=(xvfb xauth x11-utils xdotool imagemagick)
ensure_packages "${packages[@]}"

build=build
cmake --preset run >/dev/null
cmake --build --preset run

# The local service lets the catalogue's "Local" entries answer without internet.
local_pid=""
stop_local() { [ -n "$local_pid" ] && kill "$local_pid" 2>/dev/null && wait "$local_pid" 2>/dev/null; true; }
trap stop_local EXIT
log="$build/quenlar-local.log"
"$build/quenlar-local" --port 8642 >"$log" 2>&1 &
local_pid=$!
for _ in $(seq 1 50); do
    grep -q listening "$log" 2>/dev/null && break
    if ! kill -0 "$local_pid" 2>/dev/null; then
        echo "quenlar-local did not start: $(cat "$log")" >&2
        local_pid=""
        break
    fi
    sleep 0.1
done

if [ "$headless" = 0 ]; then
    "$build/quenlar"
    exit $?
fi

shot="$PWD/$build/screenshot.png"
rm -f "$shot"
xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash -c '
    "$1" & app=$!
    for _ in $(seq 1 100); do
        if xwininfo -name Quenlar >/dev/null 2>&1; then break; fi
        if ! kill -0 $app 2>/dev/null; then wait $app; exit $?; fi
        sleep 0.1
    done
    window=$(xwininfo -name Quenlar | awk "/Window id:/ {print \$4}")
    sleep 0.5
    # Start sits at (248, 360) to (329, 385) in the window.
    xdotool mousemove --window "$window" 288 372 click 1
    sleep 2
    import -window "$window" "$2"
    kill $app 2>/dev/null || true
    wait $app 2>/dev/null || true
' _ "$PWD/$build/quenlar" "$shot"
if [ -f "$shot" ]; then
    echo "Screenshot: $shot"
else
    echo "No screenshot was taken: the window did not open" >&2
    exit 1
fi
