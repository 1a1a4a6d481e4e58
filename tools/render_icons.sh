#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the application icon's PNG sizes from its SVG drawings into desktop/icons/. The
# smallest sizes come from the drawing made for the 16-pixel grid. Run after changing the SVGs.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
ensure_packages librsvg2-bin
id=org.quenlar.Quenlar
mkdir -p desktop/icons
for size in 16 24 32 48 64 128 256; do
    source=desktop/$id.svg
    [ "$size" -le 24 ] && source=desktop/$id-16.svg
    rsvg-convert -w "$size" -h "$size" "$source" -o "desktop/icons/$id-$size.png"
done
