#!/usr/bin/env bash
# Unzip engine benchmark: our engine (driven through a command record) against bsdtar -xf and
# 7z x, alternating in one run, on three archives: /usr/include deflated, /usr/include stored,
# and about 1 GB of moderately compressible large files deflated. Single thread everywhere.
# Usage: bench/engine/run.sh [ROUNDS]   (needs a build in build/; data goes to bench/work/engine)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-5}
work=$top/bench/work/engine
lib=$top/build/out/libunzeng.so
mkdir -p "$work"
[ -f "$lib" ] || { echo "build first: scripts/build.sh build" >&2; exit 1; }
trap 'rm -rf "$work/out"' EXIT

flags="-O2 -std=c++20 -I$top/engine/include -I$top/engine/src"
libs="$(pkg-config --libs libdeflate liblzma libzstd libisal) -lz -lbz2 -lcrypto -ldl"
if [ ! -x "$work/bench_engine" ] || [ "$top/bench/engine/bench_engine.cc" -nt "$work/bench_engine" ]; then
  g++ $flags -o "$work/bench_engine" "$top/bench/engine/bench_engine.cc" "$top"/engine/src/*.cc $libs
fi
# The archives, made once and kept in bench/work (git-ignored).
"$top/bench/engine/make_archives.sh" "$work"

# One timed run of a command that extracts into $work/out (emptied first, not timed).
time_one() {
  rm -rf "$work/out"
  mkdir -p "$work/out"
  sync
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

echo "deflate library measurement (test mode, decode and CRC only, large.zip):"
"$work/bench_engine" --inflate "$work/large.zip"
echo "deflate library measurement (test mode, small.zip):"
"$work/bench_engine" --inflate "$work/small.zip"
echo

for archive in small stored large; do
  zipf=$work/$archive.zip
  declare -A times=()
  for ((r = 1; r <= rounds; r++)); do
    times[ours]+="$(time_one "$work/bench_engine" "$lib" "$zipf" "$work/out") "
    times[bsdtar]+="$(time_one bsdtar -xf "$zipf" -C "$work/out") "
    times[7z]+="$(time_one 7z x -mmt=1 -y -bd "-o$work/out" "$zipf") "
  done
  ours=$(tr ' ' '\n' <<<"${times[ours]}" | grep . | median)
  bsd=$(tr ' ' '\n' <<<"${times[bsdtar]}" | grep . | median)
  sz=$(tr ' ' '\n' <<<"${times[7z]}" | grep . | median)
  best=$(printf '%s\n%s\n' "$bsd" "$sz" | sort -g | head -1)
  size=$(/usr/bin/python3 -c "import sys, zipfile; print(sum(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))" "$zipf")
  printf '%-7s (%s, %s bytes uncompressed) median of %d: ours %.3f s  bsdtar %.3f s  7z %.3f s  ' \
    "$archive" "$(du -h "$zipf" | cut -f1)" "${size:-?}" "$rounds" "$ours" "$bsd" "$sz"
  printf 'speed-up vs best peer %.2fx (vs bsdtar %.2fx, vs 7z %.2fx)\n' \
    "$(echo "$best / $ours" | bc -l)" "$(echo "$bsd / $ours" | bc -l)" "$(echo "$sz / $ours" | bc -l)"
  unset times
done
