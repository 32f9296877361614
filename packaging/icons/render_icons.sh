#!/bin/sh
# Renders the program icon's PNG sizes from velkaro.svg with rsvg-convert (Debian package
# librsvg2-bin). The 32 x 32 icon is not rendered: it is packaging/velkaro.png, the pixels of
# MAINICON itself (resources/images/make_images.py). Run it again after changing the drawing.
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" --output "velkaro-$size.png" velkaro.svg
done
