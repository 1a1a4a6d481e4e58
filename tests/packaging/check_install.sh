#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build into a staging folder (DESTDIR) under an odd prefix and checks the
# layout a desktop expects: programs in bin/ and nothing else there, the catalogue, the
# desktop entry, icons, metadata, manual pages and documents in share/, the modules of
# quenlar-draw in the library folder; the entry and the metadata pass their validators; the
# installed programs find the installed catalogue and quenlar-draw its installed modules.
#   check_install.sh BUILD-FOLDER
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# The pace, the settings and the user's services live in folders of the check's own.
export HOME="$stage/home" XDG_STATE_HOME="$stage/state" XDG_CONFIG_HOME="$stage/config" \
    XDG_DATA_HOME="$stage/data" XDG_CACHE_HOME="$stage/cache"
mkdir -p "$HOME"
prefix=/opt/quenlar-test
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
root="$stage$prefix"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
id=org.quenlar.Quenlar
status=0
fail() { echo "FAIL: $*"; status=1; }

expected=(
    bin/quenlar
    bin/quenlar-local
    bin/quenlar-draw
    share/quenlar/Services.xml
    share/applications/$id.desktop
    share/metainfo/$id.metainfo.xml
    share/icons/hicolor/scalable/apps/$id.svg
    share/man/man1/quenlar.1.gz
    share/man/man1/quenlar-local.1.gz
    share/man/man1/quenlar-draw.1.gz
    share/doc/quenlar/LICENSE
    share/doc/quenlar/README.md
    share/doc/quenlar/copyright
    share/doc/quenlar/changelog.gz
    "$libdir/quenlar/libquenlar-curl.so"
    "$libdir/quenlar/libquenlar-keyring.so"
)
for size in 16 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for file in "${expected[@]}"; do
    [ -f "$root/$file" ] || fail "$file is not installed"
done
for file in "$root"/bin/*; do
    [ -x "$file" ] && file -b "$file" | grep -q ELF || fail "bin/ holds $(basename "$file"), which is no program"
done
for page in "$root"/share/man/man1/*.gz; do
    gzip -t "$page" || fail "$page is no gzip file"
done
desktop-file-validate "$root/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$root/share/metainfo/$id.metainfo.xml" >/dev/null ||
    fail "appstreamcli validate: $(appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml")"

# The installed programs find the installed catalogue.
services=$("$root/bin/quenlar-draw" --list) || fail "the installed quenlar-draw --list failed"
grep -q "Local integers" <<<"$services" || fail "quenlar-draw --list did not list the catalogue"
"$(dirname "$0")/draw_from_local.sh" "$root/bin" "$stage" ||
    fail "the installed quenlar-draw does not draw from the installed quenlar-local"
# The window: no complaint within two seconds.
QT_QPA_PLATFORM=offscreen timeout 2 "$root/bin/quenlar" 2>"$stage/stderr.log" && true
if grep -v -e XDG_RUNTIME_DIR -e '^$' "$stage/stderr.log"; then
    fail "the installed program complained at start"
fi
[ "$status" = 0 ] && echo "installed layout under $prefix is complete"
exit "$status"
