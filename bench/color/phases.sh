#!/usr/bin/env bash
# Times the phases of color8 in one process and the floor of the diffusion chain (see
# phases.cc), on the benchmark's photo. Usage: bench/color/phases.sh [ROUNDS] [CPU]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work="$top/bench/work/color"
mkdir -p "$work"
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
g++ -O2 -o "$work/make_photo" "$top/bench/color/make_photo.cc"
[ -s "$work/photo.bmp" ] || "$work/make_photo" "$work/photo.bmp" 4000 3000
g++ -std=c++20 -O2 -I"$top/src" -o "$work/phases" "$top/bench/color/phases.cc" \
  "$top/build/src/color/libqv_color.a" "$top/build/src/platform/libqv_platform.a"
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${2:-0}")
"${pin[@]}" "$work/phases" "$work/photo.bmp" "$work/phases-out.bmp" "${1:-3}"
