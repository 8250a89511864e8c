#!/usr/bin/env bash
# Remakes the theme icons from the dialog's own 32x32 icon (ui/res/vorentix-32.png): larger sizes
# as whole-pixel enlargements, and a scalable SVG that traces its pixels, so that every size shows
# the same drawing. Needs ImageMagick; the results are committed.
set -euo pipefail
cd "$(dirname "$0")"
SOURCE=../../ui/res/vorentix-32.png
for size in 64 128 256; do
  convert "$SOURCE" -filter point -resize "${size}x${size}" -strip "vorentix-$size.png"
done
# One rectangle per run of equal pixels along a row.
convert "$SOURCE" txt:- | awk -F'[ ,:]+' '
  BEGIN {
    print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    print "<!-- VORENTIX icon, traced from ui/res/vorentix-32.png by packaging/icons/render.sh. -->"
    print "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\" shape-rendering=\"crispEdges\">"
  }
  /^#/ { next }
  {
    x = $1; y = $2; colour = $0; sub(/.*#/, "", colour); sub(/ .*/, "", colour)
    if (y != runY || colour != runColour || x != runX + runW) { flush(); runX = x; runY = y; runW = 0; runColour = colour }
    runW++
  }
  END { flush(); print "</svg>" }
  function flush() {
    if (runW == 0 || substr(runColour, 7, 2) == "00") return
    alpha = index("0123456789ABCDEF", substr(runColour, 7, 1)) * 16 + index("0123456789ABCDEF", substr(runColour, 8, 1)) - 17
    opacity = alpha == 255 ? "" : sprintf(" fill-opacity=\"%.3f\"", alpha / 255)
    printf "  <rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"1\" fill=\"#%s\"%s/>\n", runX, runY, runW, substr(runColour, 1, 6), opacity
  }' >vorentix.svg
