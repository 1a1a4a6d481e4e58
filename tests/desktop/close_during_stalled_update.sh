#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program as a person runs it, under Xvfb: Update against a service that has stopped
# answering, then the window manager's close request. The process must be gone within a
# second, without an error box.
#   close_during_stalled_update.sh QUENLAR QUENLAR-LOCAL SEND-WINDOW-CLOSE
set -euo pipefail
quenlar=$1
local_service=$2
send_close=$3

dir=$(mktemp -d)
local_pid=""
xvfb_pid=""
app=""
cleanup() {
    if [ -n "$app" ]; then kill -9 "$app" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    if [ -n "$local_pid" ]; then
        kill -CONT "$local_pid" 2>/dev/null || true
        kill "$local_pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
# The pace, the settings and the user's services live in folders of the test's own.
export HOME="$dir/home" XDG_STATE_HOME="$dir/state" XDG_CONFIG_HOME="$dir/config" \
    XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
mkdir -p "$HOME"

"$local_service" --port 0 >"$dir/local.log" 2>&1 &
local_pid=$!
for _ in $(seq 1 100); do
    grep -q listening "$dir/local.log" && break
    sleep 0.05
done
url=$(sed -n 's/.*listening on //p' "$dir/local.log")
[ -n "$url" ] || { echo "quenlar-local did not start: $(cat "$dir/local.log")"; exit 1; }

# The program reads the catalogue beside itself.
cp "$quenlar" "$dir/quenlar"
cat >"$dir/Services.xml" <<XML
<catalogue><collection>
<service name="Stalled">
  <description>a service that has stopped answering</description>
  <request type="get" async="false">$url/integers</request>
  <data>num=%amount%&amp;min=%lowerlimit%&amp;max=%upperlimit%</data>
  <limits><amount min="1" max="100"/><number min="0" max="255"/></limits>
  <reader><method>1</method><begin>0</begin><end>0</end><replace></replace>
    <delimiter>%0A</delimiter><trim>false</trim></reader>
</service>
</collection></catalogue>
XML
kill -STOP "$local_pid"

# A display of its own: the server picks a free number itself, so that parallel runs do not meet.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
    [ -s "$dir/display" ] && break
    sleep 0.05
done
[ -s "$dir/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$dir/display")"
# The number comes first; the program starts only once the server answers on it.
for _ in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb does not answer on $DISPLAY"; exit 1; }
export QT_QPA_PLATFORM=xcb # a real window, whatever the test run sets

"$dir/quenlar" >/dev/null 2>"$dir/stderr.log" &
app=$!
for _ in $(seq 1 200); do
    xwininfo -name Quenlar >/dev/null 2>&1 && break
    kill -0 $app 2>/dev/null || { echo "the program ended before its window showed:"; cat "$dir/stderr.log"; exit 1; }
    sleep 0.05
done
window=$(xwininfo -name Quenlar | awk '/Window id:/ {print $4}')
sleep 0.3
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
if grep -v -e XDG_RUNTIME_DIR -e '^$' "$dir/stderr.log"; then
    echo "the program reported the abandoned request"
    exit 1
fi
