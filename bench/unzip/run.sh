#!/usr/bin/env bash
# Unzip through the whole stack (libquorvane.so's Unzip: component, worker, directory read,
# loader, callbacks) against the engine driven directly through one command record, alternating
# in one run on the engine benchmark's archives. Prints each median and the ratio; the target is
# a stack at most 5 % slower than the engine alone.
# Usage: bench/unzip/run.sh [ROUNDS] [ARCHIVES...]   (default: 5 rounds; small stored large)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-5}
shift || true
[ $# -gt 0 ] && archives=("$@") || archives=(small stored large)
work=$top/bench/work/unzip
# Shared with the engine benchmark: made once, kept (QV_BENCH_DATA names another copy).
data=${QV_BENCH_DATA:-$top/bench/work/engine}
out_dir=$top/build/out
mkdir -p "$work" "$data"
[ -f "$out_dir/libquorvane.so" ] && [ -f "$out_dir/libunzeng.so" ] ||
  { echo "build first: scripts/build.sh build" >&2; exit 1; }
trap 'rm -rf "$work/out"' EXIT

cc -O2 -o "$work/unzip_host" "$top/bench/unzip/unzip_host.c" -ldl
cc -O2 -I"$top/engine/include" -o "$work/engine_direct" "$top/bench/unzip/engine_direct.c" -ldl

# The same archives as the engine benchmark, made the same way when it has not made them.
"$top/bench/engine/make_archives.sh" "$data" "${archives[@]}"

# One timed run of a command that extracts into $work/out (emptied first, not timed).
time_one() {
  rm -rf "$work/out"
  mkdir -p "$work/out"
  sync
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
minimum() { sort -g | head -1; }

for archive in "${archives[@]}"; do
  zipf=$data/$archive.zip
  stack="" direct=""
  for ((r = 1; r <= rounds; r++)); do
    if ((r % 2)); then
      stack+="$(time_one "$work/unzip_host" "$out_dir/libquorvane.so" "$zipf" "$work/out") "
      direct+="$(time_one "$work/engine_direct" "$out_dir/libunzeng.so" "$zipf" "$work/out") "
    else
      direct+="$(time_one "$work/engine_direct" "$out_dir/libunzeng.so" "$zipf" "$work/out") "
      stack+="$(time_one "$work/unzip_host" "$out_dir/libquorvane.so" "$zipf" "$work/out") "
    fi
  done
  s=$(tr ' ' '\n' <<<"$stack" | grep . | median)
  d=$(tr ' ' '\n' <<<"$direct" | grep . | median)
  smin=$(tr ' ' '\n' <<<"$stack" | grep . | minimum)
  dmin=$(tr ' ' '\n' <<<"$direct" | grep . | minimum)
  # The machine may be shared: the best of the rounds is the less noisy comparison.
  printf '%-7s (%s) %d rounds: median Unzip %.3f s, engine alone %.3f s, ratio %.3f; best %.3f s vs %.3f s, ratio %.3f (target <= 1.05)\n' \
    "$archive" "$(du -h "$zipf" | cut -f1)" "$rounds" "$s" "$d" "$(echo "$s / $d" | bc -l)" \
    "$smin" "$dmin" "$(echo "$smin / $dmin" | bc -l)"
done
