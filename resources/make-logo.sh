#!/usr/bin/env bash
# Draws resources/logo.png, the 360 x 360 RGBA logo embedded in the panel: a dark rounded square
# filling the whole canvas, soft cyan and violet glows, a thin gradient rim, a waveform running
# behind and a bold cyan-to-violet "V" with a glow. Everything is drawn at twice the size and
# scaled down for clean edges. Needs ImageMagick 6 (`convert`) and awk.
#
#   bash resources/make-logo.sh [output.png]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/logo.png}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

S=720      # drawing size (2x)
R=150      # corner radius of the square at 2x
cyan='#19f0d8'
violet='#b45cff'

# The square: a soft vertical gradient of the panel colours, cut by the rounded mask.
convert -size ${S}x${S} xc:black -fill white -draw "roundrectangle 0,0 $((S - 1)),$((S - 1)) $R,$R" "$work/mask.png"
convert -size ${S}x${S} gradient:'#1f2740'-'#0a0d14' "$work/base.png"

# Glows: violet low on the left, cyan high on the right (drawn small, blurred, enlarged).
convert -size 180x180 xc:none \
    -fill 'rgba(180,92,255,0.55)' -draw 'circle 28,160 28,95' \
    -fill 'rgba(25,240,216,0.30)' -draw 'circle 160,18 160,75' \
    -blur 0x26 -resize ${S}x${S} "$work/glow.png"

# A waveform behind the V: a sine under a raised-cosine envelope, a little brighter in the middle.
wave="$(awk -v S=$S 'BEGIN {
    printf "path '"'"'M";
    for (i = 0; i <= 240; i++) {
        t = i / 240; x = 96 + t * (S - 192);
        env = sin(3.14159265 * t); env = env * env;
        y = 440 + 64 * env * sin(2 * 3.14159265 * 5.5 * t + 0.4);
        printf " %.2f,%.2f", x, y;
    }
    printf "'"'"'\n";
}')"
convert -size ${S}x${S} xc:none -fill none -stroke 'rgba(120,250,236,0.55)' -strokewidth 6 \
    -draw "$wave" "$work/wave.png"

# The V: a crisp polygon with flat tops and parallel inner and outer edges.
vshape="polygon 186,176 272,176 360,364 448,176 534,176 360,548"
convert -size ${S}x${S} xc:black -fill white -stroke none -draw "$vshape" "$work/vmask.png"
convert -size ${S}x${S} gradient:"$violet"-"$cyan" -rotate 90 "$work/grad.png"
convert "$work/grad.png" "$work/vmask.png" -alpha off -compose CopyOpacity -composite "$work/v.png"
# Its glow: the same shape, blurred and faint.
convert "$work/grad.png" \( "$work/vmask.png" -blur 0x28 -evaluate multiply 0.6 \) \
    -alpha off -compose CopyOpacity -composite "$work/vglow.png"
# A sheen: white fading from the top of the V to nothing at its middle.
convert -size ${S}x${S} gradient:'gray(30%)'-black "$work/vmask.png" -compose Multiply -composite "$work/sheenmask.png"
convert -size ${S}x${S} xc:white "$work/sheenmask.png" -alpha off -compose CopyOpacity -composite "$work/vlight.png"

# The rim: a thin gradient ring just inside the edge.
convert -size ${S}x${S} xc:black -fill none -stroke white -strokewidth 5 \
    -draw "roundrectangle 9,9 $((S - 10)),$((S - 10)) $((R - 9)),$((R - 9))" "$work/rimmask.png"
convert "$work/grad.png" \( "$work/rimmask.png" -evaluate multiply 0.75 \) \
    -alpha off -compose CopyOpacity -composite "$work/rim.png"

# Stack everything on the base, cut it to the rounded square, scale to 360 x 360 RGBA.
convert "$work/base.png" \
    "$work/glow.png" -compose Screen -composite \
    "$work/wave.png" -compose Over -composite \
    "$work/vglow.png" -compose Screen -composite \
    "$work/v.png" -compose Over -composite \
    "$work/vlight.png" -compose Over -composite \
    "$work/rim.png" -compose Over -composite \
    "$work/mask.png" -alpha off -compose CopyOpacity -composite \
    -filter Lanczos -resize 360x360 \
    -define png:color-type=6 "PNG32:$out"

echo "wrote $out"
