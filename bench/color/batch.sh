#!/usr/bin/env bash
# The batch benchmark: 64 photo-like bitmaps of 1000 x 750 through one quorvane color8 against
# mogrify and Pillow run with xargs -P on all cores (see batch.py). Pillow is Debian's
# (python3-pil), so the script runs with Debian's interpreter, /usr/bin/python3, where there is
# one (a python3 found first on PATH, such as a pyenv shim, may lack it).
# Usage: bench/color/batch.sh [ROUNDS] [COUNT]; BENCH_DIR=DIR works on copies in DIR rather than
# in bench/work/color (DIR/batch is removed and made again).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work="$top/bench/work/color"
mkdir -p "$work"
"$top/scripts/install-deps.sh" runtime build test bench
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
g++ -O2 -o "$work/make_photo" "$top/bench/color/make_photo.cc"
py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" "$top/bench/color/batch.py" "$top/build/out/quorvane" "$work/make_photo" "$work" "${1:-3}" "${2:-64}"
