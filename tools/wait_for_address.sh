# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts that start a local service: waits for the server whose output goes to
# LOG to say where it listens, and sets url; WHAT names the server when it does not, and the
# script ends.
#   wait_for_address LOG WHAT
wait_for_address() {
    for _ in $(seq 1 100); do
        grep -q listening "$1" && break
        sleep 0.05
    done
    url=$(sed -n 's/.*listening on //p' "$1")
    [ -n "$url" ] || { echo "$2 did not start: $(cat "$1")"; exit 1; }
}
