#!/usr/bin/env bash
# Draws the Kova mark (a white "K" on the brand blue #1478db) and writes the
# five icon files of the bundle into shell/icons/:
#   32x32.png  128x128.png  128x128@2x.png (256 px)  icon.icns  icon.ico
# The build embeds 32x32.png as the default window icon; packaging installs
# the rest. Run it again only when the mark changes, and commit the results.
#
# Tools (Debian, in the test set of scripts/debian-packages.txt): rsvg-convert
# (librsvg2-bin), png2icns (icnsutils), convert (imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."
out=shell/icons
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/mark.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024" viewBox="0 0 1024 1024">
  <rect x="64" y="64" width="896" height="896" rx="200" ry="200" fill="#1478db"/>
  <g fill="#ffffff">
    <rect x="300" y="240" width="136" height="544"/>
    <polygon points="436,452 600,240 768,240 436,664"/>
    <polygon points="528,520 618,404 780,784 614,784"/>
  </g>
</svg>
SVG

for size in 16 32 48 128 256 512; do
  rsvg-convert --width "$size" --height "$size" "$work/mark.svg" -o "$work/$size.png"
done

mkdir -p "$out"
cp "$work/32.png" "$out/32x32.png"
cp "$work/128.png" "$out/128x128.png"
cp "$work/256.png" "$out/128x128@2x.png"
png2icns "$out/icon.icns" "$work/32.png" "$work/128.png" "$work/256.png" "$work/512.png" >/dev/null
convert "$work/16.png" "$work/32.png" "$work/48.png" "$work/256.png" "$out/icon.ico"

ls -l "$out"
