#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program as a person runs it, under Xvfb: Start against a service that does not answer,
# clicks and keys on the window while it waits, then Stop. Stop must give the request up at
# once without an error; nothing clicked during the wait may send a request afterwards; a
# second Start then prints.
#   stop_during_stalled_start.sh QUENLAR
set -euo pipefail
. "$(dirname "$0")/lib.sh"
quenlar=$1

export XDG_STATE_HOME="$dir/state"
export HOME="$dir/home"
mkdir -p "$HOME"

# The first request stalls for a minute; every request is written down as it arrives.
cat >"$dir/service.py" <<'PY'
import http.server, sys, threading, time, urllib.parse
log = open(sys.argv[1], "a", buffering=1)
count = 0
lock = threading.Lock()
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        global count
        with lock:
            count += 1
            k = count
        log.write(f"{k} {self.path}\n")
        if k == 1:
            time.sleep(60)
        n = int(urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)["num"][0])
        body = "".join(f"{k}\n" for _ in range(n)).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(f"listening on http://127.0.0.1:{server.server_address[1]}", flush=True)
server.serve_forever()
PY
python3 "$dir/service.py" "$dir/requests.log" >"$dir/service.out" 2>&1 &
service_pid=$!
wait_for_address "$dir/service.out" "the service"
requests() { wc -l <"$dir/requests.log" 2>/dev/null || echo 0; }

copy_program "$quenlar" "$dir"
write_catalogue "$dir" Stalling "answers its first request after a minute" "$url/integers" \
    "num=%amount%"

start_display "$dir"
start_window "$dir"
# In the window: Start at (248, 360), Stop at (328, 360), Update at (408, 360), each 81 x 25.
click() { timeout 10 xdotool mousemove --window "$window" "$1" 372 click 1; }
click 288
for _ in $(seq 1 100); do
    [ "$(requests)" -ge 1 ] && break
    sleep 0.05
done
[ "$(requests)" -eq 1 ] || { echo "Start sent no request"; exit 1; }
sleep 0.5
# What the window does not accept during the wait: Update, Start, their access keys, a
# second Start; none of it may send a request later.
click 448
click 288
timeout 10 xdotool key --window "$window" alt+u alt+s
sleep 0.3
start=$(date +%s%N)
click 368
sleep 1
kill -0 $app 2>/dev/null || { echo "the program ended after Stop:"; cat "$dir/stderr.log"; exit 1; }
if reported_anything "$dir"; then
    echo "the program reported the request that Stop gave up"
    exit 1
fi
[ "$(requests)" -eq 1 ] || { echo "input made during the wait sent $(( $(requests) - 1 )) request(s) after it"; exit 1; }

# A new Start asks afresh; a window still inside the first wait would drop the click.
click 288
for _ in $(seq 1 100); do
    [ "$(requests)" -ge 2 ] && break
    sleep 0.05
done
[ "$(requests)" -eq 2 ] || { echo "the second Start sent $(( $(requests) - 1 )) request(s)"; exit 1; }
sleep 0.3
click 368
echo "Stop gave the stalled request up; $(requests) requests in all"
