#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program as a person runs it, under Xvfb: Update against a service that has stopped
# answering, then the window manager's close request. The process must be gone within a
# second, without an error box.
#   close_during_stalled_update.sh QUENLAR QUENLAR-LOCAL SEND-WINDOW-CLOSE
set -euo pipefail
. "$(dirname "$0")/lib.sh"
quenlar=$1
local_service=$2
send_close=$3

# The pace, the settings and the user's services live in folders of the test's own.
export HOME="$dir/home" XDG_STATE_HOME="$dir/state" XDG_CONFIG_HOME="$dir/config" \
    XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
mkdir -p "$HOME"

"$local_service" --port 0 >"$dir/local.log" 2>&1 &
service_pid=$!
wait_for_address "$dir/local.log" quenlar-local

# The program reads the catalogue beside itself.
copy_program "$quenlar" "$dir"
write_catalogue "$dir" Stalled "a service that has stopped answering" "$url/integers" \
    "num=%amount%&amp;min=%lowerlimit%&amp;max=%upperlimit%"
kill -STOP "$service_pid"

start_display "$dir"
start_window "$dir"
# Update sits at (408, 360) to (489, 385) in the window.
timeout 10 xdotool mousemove --window "$window" 448 372 click 1
sleep 0.7
kill -0 $app 2>/dev/null || { echo "the program ended before the close request"; exit 1; }
start=$(date +%s%N)
timeout 10 "$send_close" "$window"
for _ in $(seq 1 40); do
    kill -0 $app 2>/dev/null || break
    sleep 0.025
done
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
if kill -0 $app 2>/dev/null; then
    kill -9 $app
    echo "still running ${elapsed} ms after the close request"
    exit 1
fi
wait $app || true
echo "gone ${elapsed} ms after the close request"
if reported_anything "$dir"; then
    echo "the program reported the abandoned request"
    exit 1
fi
