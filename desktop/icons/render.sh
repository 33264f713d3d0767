#!/usr/bin/env bash
# Renders the application icon omni-keep.svg into the PNG sizes the icon theme and the window
# use (the window does not depend on an SVG renderer being installed). Needs rsvg-convert.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" omni-keep.svg -o "omni-keep-$size.png"
done
