#!/usr/bin/env bash
# Builds Quenlar and opens its window. Without a display it runs under Xvfb, saves a
# screenshot to build/screenshot.png and ends the program.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    headless=1
fi
packages=("${BUILD_PACKAGES[@]}")
[ "$headless" = 1 ] && packages+=(xvfb xauth x11-utils imagemagick)
ensure_packages "${packages[@]}"

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLAR_TESTS=OFF >/dev/null
cmake --build "$build" --target quenlar

if [ "$headless" = 0 ]; then
    exec "$build/quenlar"
fi

shot="$PWD/$build/screenshot.png"
rm -f "$shot"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$1" & app=$!
    for _ in $(seq 1 100); do
        if xwininfo -name Quenlar >/dev/null 2>&1; then break; fi
        if ! kill -0 $app 2>/dev/null; then wait $app; exit $?; fi
        sleep 0.1
    done
    sleep 1
    import -window "$(xwininfo -name Quenlar | awk "/Window id:/ {print \$4}")" "$2"
    kill $app 2>/dev/null || true
    wait $app 2>/dev/null || true
' _ "$PWD/$build/quenlar" "$shot"
if [ -f "$shot" ]; then
    echo "Screenshot: $shot"
else
    echo "No screenshot was taken: the window did not open" >&2
    exit 1
fi
