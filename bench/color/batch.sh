#!/usr/bin/env bash
# The batch benchmark: 64 photo-like bitmaps of 1000 x 750 through one quorvane color8 against
# mogrify and Pillow run one process per file with xargs -P on all cores.
# Usage: bench/color/batch.sh [ROUNDS] [COUNT]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work="$top/bench/work/color"
mkdir -p "$work"
"$top/scripts/install-deps.sh" runtime build test bench
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
g++ -O2 -o "$work/make_photo" "$top/bench/color/make_photo.cc"
/usr/bin/python3 "$top/bench/color/batch.py" "$top/build/out/quorvane" "$work/make_photo" "$work" "${1:-3}" "${2:-64}"
