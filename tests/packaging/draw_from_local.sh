#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws three numbers with the quenlar-draw of an installed or unpacked tree from the
# quenlar-local beside it, on the tree's own catalogue: the tool finds the transport it loads
# where the tree put it. Fails with one line saying what went wrong.
#   draw_from_local.sh BIN-FOLDER WORK-FOLDER
set -euo pipefail
bin=$1
work=$2
source "$(dirname "$0")/../../tools/wait_for_address.sh"
"$bin/quenlar-local" --port 0 >"$work/local.log" 2>&1 &
local_pid=$!
trap 'kill $local_pid 2>/dev/null; wait $local_pid 2>/dev/null || true' EXIT
wait_for_address "$work/local.log" "the installed quenlar-local"
sed "s|http://127.0.0.1:8642|$url|" "$bin/../share/quenlar/Services.xml" >"$work/Services.xml"
drawn=$("$bin/quenlar-draw" --catalogue "$work/Services.xml" -s "Local integers" -n 3 2>&1) ||
    { echo "the installed quenlar-draw could not draw: $drawn"; exit 1; }
[ "$(wc -l <<<"$drawn")" = 3 ] || { echo "the installed quenlar-draw drew: $drawn"; exit 1; }
