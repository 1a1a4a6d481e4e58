# SPDX-License-Identifier: GPL-3.0-or-later
# What the desktop tests share, sourced: a folder of the test's own, a service's address, a
# display of the test's own under Xvfb and the program's window on it. Whatever of the service
# ($service_pid), the display and the program was started ends with the script, and the folder
# goes.

dir=$(mktemp -d)
service_pid=""
xvfb_pid=""
app=""
cleanup() {
    if [ -n "$app" ]; then kill -9 "$app" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    if [ -n "$service_pid" ]; then
        kill -CONT "$service_pid" 2>/dev/null || true # a stopped service ends only once let go
        kill "$service_pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

# wait_for_address LOG WHAT
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/wait_for_address.sh"

# The program copied into DIR with the modules it loads beside it, as the build lays them out, so
# that the catalogue of DIR is the one it reads.
#   copy_program QUENLAR DIR
copy_program() {
    cp "$1" "$2/quenlar"
    cp "$(dirname "$1")"/libquenlar-*.so "$2/"
}

# A display of its own: the server picks a free number itself, so that parallel runs do not meet.
# Sets xvfb_pid and DISPLAY, and has Qt draw real windows on it, whatever the test run sets.
#   start_display DIR
start_display() {
    # -noreset: by default the server starts afresh whenever its last client leaves, and a
    # client that comes meanwhile (the program, after the check below) cannot connect.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$1/display" \
        >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
        [ -s "$1/display" ] && break
        sleep 0.05
    done
    [ -s "$1/display" ] || { echo "Xvfb did not start"; exit 1; }
    export DISPLAY=":$(head -n1 "$1/display")"
    # The number comes first; the program starts only once the server answers on it.
    for _ in $(seq 1 100); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.05
    done
    xdpyinfo >/dev/null 2>&1 || { echo "Xvfb does not answer on $DISPLAY"; exit 1; }
    export QT_QPA_PLATFORM=xcb
}

# Starts the program copied into DIR, its errors into DIR/stderr.log, and waits for its window.
# Sets app and window.
#   start_window DIR
start_window() {
    "$1/quenlar" >/dev/null 2>"$1/stderr.log" &
    app=$!
    for _ in $(seq 1 200); do
        xwininfo -name Quenlar >/dev/null 2>&1 && break
        kill -0 $app 2>/dev/null || { echo "the program ended before its window showed:"; cat "$1/stderr.log"; exit 1; }
        sleep 0.05
    done
    window=$(xwininfo -name Quenlar | awk '/Window id:/ {print $4}')
    sleep 0.3
}

# True, and the lines shown, when the program in DIR wrote more than the platform's own notice.
#   reported_anything DIR
reported_anything() {
    grep -v -e XDG_RUNTIME_DIR -e '^$' "$1/stderr.log"
}

# Writes the catalogue the program in DIR reads beside itself: one synchronous service, NAME,
# described as DESCRIPTION, asked at URL with the query DATA for 1 to 100 values from 0 to 255,
# one a line.
#   write_catalogue DIR NAME DESCRIPTION URL DATA
write_catalogue() {
    cat >"$1/Services.xml" <<XML
<catalogue><collection>
<service name="$2">
  <description>$3</description>
  <request type="get" async="false">$4</request>
  <data>$5</data>
  <limits><amount min="1" max="100"/><number min="0" max="255"/></limits>
  <reader><method>1</method><begin>0</begin><end>0</end><replace></replace>
    <delimiter>%0A</delimiter><trim>false</trim></reader>
</service>
</collection></catalogue>
XML
}
