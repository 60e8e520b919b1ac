#!/usr/bin/env bash
# Unzip through the whole stack (libquorvane.so's Unzip: component, worker, directory read,
# loader, callbacks) against the engine driven directly through one command record, each at the
# default thread count and at QUORVANE_THREADS=1, with bsdtar -xf and 7z x (its default
# multithreading) as peers; alternating round by round in one run (each round starts with the
# next contender) on the engine benchmark's archives, into a directory on disk (synced before
# every run). Prints the median and best wall time and the median CPU time (user + sys) of each,
# the stack / engine ratio at both thread counts (target: the stack at most 5 % slower than the
# engine alone), and bsdtar / stack and 7z / stack at the default thread count. Runs that exit
# non-zero after refusing the archives' links leading out of the destination still count when
# every file is there (see bench/engine/timing.sh); a failed run shows as FAILED.
# Usage: bench/unzip/run.sh [ROUNDS] [ARCHIVES...]   (default: 5 rounds; small stored large)
#   QV_BUILD=DIR names the build (default build/).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/common.sh"
bench_rounds_and_archives "$@"
work=$top/bench/work/unzip
# Shared with the engine benchmark: made once, kept (QV_BENCH_DATA names another copy).
data=${QV_BENCH_DATA:-$top/bench/work/engine}
out_dir=${QV_BUILD:-$top/build}/out
mkdir -p "$work" "$data"
[ -f "$out_dir/libquorvane.so" ] && [ -f "$out_dir/libunzeng.so" ] ||
  { echo "build first: scripts/build.sh build" >&2; exit 1; }
trap 'rm -rf "$work/out"' EXIT
bench_stop_traps

cc -O2 -o "$work/unzip_host" "$top/bench/unzip/unzip_host.c" -ldl
cc -O2 -I"$top/engine/include" -o "$work/engine_direct" "$top/bench/unzip/engine_direct.c" -ldl

# The same archives as the engine benchmark, made the same way when it has not made them.
"$top/bench/engine/make_archives.sh" "$data" "${archives[@]}"
. "$top/bench/engine/timing.sh"
timing_init

# The engine's default: the hardware's threads, at most 8 (QUORVANE_THREADS unset for it).
default=$(nproc)
((default > 8)) && default=8
contenders=(stack engine stack1 engine1 bsdtar 7z)

# run_contender NAME ZIP OUT EXPECTED LINKS
run_contender() {
  local name=$1 zipf=$2 out=$3
  shift 3
  case $name in
    stack) time_one "$name" "$out" "$@" env -u QUORVANE_THREADS "$work/unzip_host" "$out_dir/libquorvane.so" "$zipf" "$out" ;;
    engine) time_one "$name" "$out" "$@" env -u QUORVANE_THREADS "$work/engine_direct" "$out_dir/libunzeng.so" "$zipf" "$out" ;;
    stack1) time_one "$name" "$out" "$@" env QUORVANE_THREADS=1 "$work/unzip_host" "$out_dir/libquorvane.so" "$zipf" "$out" ;;
    engine1) time_one "$name" "$out" "$@" env QUORVANE_THREADS=1 "$work/engine_direct" "$out_dir/libunzeng.so" "$zipf" "$out" ;;
    bsdtar) time_one "$name" "$out" "$@" bsdtar -xf "$zipf" -C "$out" ;;
    7z) time_one "$name" "$out" "$@" 7z x -y -bd "-o$out" "$zipf" ;;
  esac
}

echo "$(nproc) cores (default $default decoding threads), load average $(cut -d' ' -f1-3 /proc/loadavg) at the start; $rounds rounds"
for archive in "${archives[@]}"; do
  zipf=$data/$archive.zip
  read -r nfiles nlinks < <(archive_listing "$zipf" "$work/expected.txt")
  timing_reset
  run_rounds "$zipf" "$work/out" "$work/expected.txt" "$nlinks"
  rm -rf "$work/out"
  printf '%s (%s, %s files, %s links) into disk, %d rounds:\n' "$archive" "$(du -h "$zipf" | cut -f1)" \
    "$nfiles" "$nlinks" "$rounds"
  report_row stack "Unzip, $default threads"
  report_row engine "engine, $default threads"
  report_row stack1 "Unzip, 1 thread"
  report_row engine1 "engine, 1 thread"
  report_row bsdtar "bsdtar"
  report_row 7z "7z (its threads)"
  ratio_line "Unzip / engine, $default threads" stack engine '<=' 1.05
  ratio_line "Unzip / engine, 1 thread" stack1 engine1 '<=' 1.05
  ratio_line "bsdtar / Unzip($default)" bsdtar stack
  ratio_line "7z / Unzip($default)" 7z stack
  echo
done
timing_end
