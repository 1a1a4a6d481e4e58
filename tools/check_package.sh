#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks a Debian package of Quenlar: lists its files, runs lintian on it (errors fail), and
# starts the programs unpacked into a temporary folder, to show that the package is complete
# and finds its catalogue and modules wherever it is unpacked.
#   tools/check_package.sh PACKAGE.deb
set -euo pipefail
deb=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The pace, the settings and the user's services live in folders of the check's own.
export HOME="$dir/home" XDG_STATE_HOME="$dir/state" XDG_CONFIG_HOME="$dir/config" \
    XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
mkdir -p "$HOME"

echo "Files of $(basename "$deb"):"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print "  " $6}'

echo "lintian:"
# lintian warns when it runs as root, which CI does.
lintian --fail-on error --display-info "$deb" 2>&1 | grep -v "root privileges" | sed 's/^/  /' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || { echo "lintian found errors"; exit 1; }

dpkg-deb -x "$deb" "$dir"
echo "quenlar-draw --list, unpacked:"
"$dir/usr/bin/quenlar-draw" --list | sed 's/^/  /'
"$dir/usr/bin/quenlar-draw" --list | grep -q "Local integers" ||
    { echo "the unpacked quenlar-draw does not find its catalogue"; exit 1; }
"$(dirname "$0")/../tests/packaging/draw_from_local.sh" "$dir/usr/bin" "$dir" ||
    { echo "the unpacked quenlar-draw does not find its transport"; exit 1; }
QT_QPA_PLATFORM=offscreen timeout 2 "$dir/usr/bin/quenlar" 2>"$dir/stderr.log" && true
if grep -v -e XDG_RUNTIME_DIR -e '^$' "$dir/stderr.log"; then
    echo "the unpacked quenlar complained at start"
    exit 1
fi
echo "The unpacked programs start and find their catalogue."
