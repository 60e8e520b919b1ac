#!/usr/bin/env bash
# Deflate64 benchmark: the engine's own decoder against zlib's inflate, one thread, on the same
# data: 40 MiB of text-like data and 40 MiB of binaries (the system's shared libraries), as
# 7z's Deflate64 and as 7z's deflate. Reports MB/s of each and the ratio, per file and through
# the engine's test mode. Usage: bench/deflate64/run.sh [ROUNDS [CPU]]  (data in bench/work/deflate64)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-5}
cpu=${2:-}
work=$top/bench/work/deflate64
mkdir -p "$work"

flags="-O2 -std=c++20 -I$top/engine/include -I$top/engine/src -I$top/engine/name_pattern"
libs="$(pkg-config --libs libdeflate liblzma libzstd libisal) -lz -lbz2 -lcrypto -ldl"
bin=$work/bench_deflate64
if [ ! -x "$bin" ] || [ -n "$(find "$top/bench/deflate64" "$top/engine/src" "$top/engine/name_pattern" -newer "$bin" -name '*.cc' -o -newer "$bin" -name '*.h' | head -1)" ]; then
  g++ $flags -o "$bin" "$top/bench/deflate64/bench_deflate64.cc" "$top"/engine/src/*.cc "$top"/engine/name_pattern/*.cc $libs
fi

# The data and the archives, made once and kept (bench/work is git-ignored).
if [ ! -f "$work/d64.zip" ] || [ ! -f "$work/deflate.zip" ]; then
  mkdir -p "$work/src"
  g++ -O2 -o "$work/gen_data" "$top/bench/engine/gen_data.cc"
  "$work/gen_data" "$work/src/text.dat" 40 7
  find /usr/lib/x86_64-linux-gnu /usr/lib /usr/bin -maxdepth 1 -type f -size +100k 2>/dev/null | sort |
    xargs cat 2>/dev/null | head -c $((40 << 20)) > "$work/src/binary.dat" || true
  rm -f "$work/d64.zip" "$work/deflate.zip"
  (cd "$work/src" && 7z a -bd -mmt=1 -tzip -mm=Deflate64 "$work/d64.zip" text.dat binary.dat >/dev/null &&
    7z a -bd -mmt=1 -tzip -mm=Deflate "$work/deflate.zip" text.dat binary.dat >/dev/null)
fi

run=("$bin")
[ -n "$cpu" ] && command -v taskset >/dev/null && run=(taskset -c "$cpu" "$bin")
"${run[@]}" "$work/d64.zip" "$work/deflate.zip" "$work/src" "$rounds" text.dat binary.dat
