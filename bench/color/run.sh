#!/usr/bin/env bash
# The colour-reduction benchmark: builds quorvane and the picture generator, makes a 4000 x 3000
# photo-like 24-bit bitmap, then times quorvane color8, ImageMagick and Pillow alternately.
# Usage: bench/color/run.sh [ROUNDS] [CPU]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work="$top/bench/work/color"
mkdir -p "$work"
"$top/scripts/install-deps.sh" runtime build test bench
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
g++ -O2 -o "$work/make_photo" "$top/bench/color/make_photo.cc"
[ -s "$work/photo.bmp" ] || "$work/make_photo" "$work/photo.bmp" 4000 3000
# Debian's interpreter where there is one: Pillow is python3-pil.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" "$top/bench/color/bench.py" "$top/build/out/quorvane" "$work/photo.bmp" "$work" "${1:-5}" "${2:-0}"
