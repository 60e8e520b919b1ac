#!/usr/bin/env bash
# Unzip engine benchmark: our engine (driven through a command record) at 1, 2, 4 and 8 decoding
# threads against bsdtar -xf and 7z x, alternating round by round in one run (each round starts
# with the next contender), on three archives: /usr/include deflated (small), /usr/include stored
# (stored), and about 1 GB of moderately compressible large files deflated (large); each into a
# directory on disk (synced before every run) and into /dev/shm (the archive copied there too, so
# that reading and writing are both in memory). 7z runs with its default multithreading (no
# -mmt=1), as a user gets it; bsdtar is single-threaded. Prints per archive and destination the
# median and best wall time and the median CPU time (user + sys) of each contender, then
# bsdtar / ours(8), 7z / ours(8) and ours(1) / ours(N) with the targets against bsdtar.
# The /usr/include archives hold links leading out of the destination: an extractor that refuses
# them and exits non-zero still counts when every file is there (see timing.sh).
# Usage: bench/engine/run.sh [ROUNDS] [small] [stored] [large]   (default: 5 rounds, all three)
#   QV_BENCH_DEST=disk|shm|both (default both); QV_BUILD=DIR names the build (default build/).
#   Needs a build; data goes to bench/work/engine.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/common.sh"
bench_rounds_and_archives "$@"
case ${QV_BENCH_DEST:-both} in
  disk) dests=(disk) ;; shm) dests=(shm) ;; both) dests=(disk shm) ;;
  *) echo "QV_BENCH_DEST must be disk, shm or both" >&2; exit 2 ;;
esac
work=$top/bench/work/engine
lib=${QV_BUILD:-$top/build}/out/libunzeng.so
mkdir -p "$work"
[ -f "$lib" ] || { echo "build first: scripts/build.sh build" >&2; exit 1; }
shm=""
if [[ " ${dests[*]} " == *" shm "* ]]; then shm=$(mktemp -d /dev/shm/qv-bench-engine.XXXXXX); fi
trap 'rm -rf "$work/out" ${shm:+"$shm"}' EXIT
bench_stop_traps

. "$top/bench/engine/timing.sh"
bench_engine_build "$work"
# The archives, made once and kept in bench/work (git-ignored).
"$top/bench/engine/make_archives.sh" "$work" "${archives[@]}"
timing_init

threads=(1 2 4 8)
contenders=()
for t in "${threads[@]}"; do contenders+=("ours$t"); done
contenders+=(bsdtar 7z)
declare -A target=([small]=4 [large]=3.5 [stored]=2)

# run_contender NAME ZIP OUT EXPECTED LINKS
run_contender() {
  local name=$1 zipf=$2 out=$3
  shift 3
  case $name in
    ours*) time_one "$name" "$out" "$@" env QUORVANE_THREADS="${name#ours}" "$work/bench_engine" "$lib" "$zipf" "$out" ;;
    bsdtar) time_one "$name" "$out" "$@" bsdtar -xf "$zipf" -C "$out" ;;
    7z) time_one "$name" "$out" "$@" 7z x -y -bd "-o$out" "$zipf" ;;
  esac
}

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start; $rounds rounds"
for a in large small; do
  [[ " ${archives[*]} " == *" $a "* ]] || continue
  echo "deflate library measurement (test mode, decode and CRC only, $a.zip):"
  "$work/bench_engine" --inflate "$work/$a.zip"
done
echo

for archive in "${archives[@]}"; do
  src=$work/$archive.zip
  read -r nfiles nlinks < <(archive_listing "$src" "$work/expected.txt")
  size=$(/usr/bin/python3 -c "import sys, zipfile; print(sum(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))" "$src")
  for dest in "${dests[@]}"; do
    if [ "$dest" = shm ]; then
      cp "$src" "$shm/$archive.zip"
      zipf=$shm/$archive.zip out=$shm/out
    else
      zipf=$src out=$work/out
    fi
    timing_reset
    run_rounds "$zipf" "$out" "$work/expected.txt" "$nlinks"
    rm -rf "$out"
    [ "$dest" = shm ] && rm -f "$shm/$archive.zip"
    printf '%s (%s, %s bytes uncompressed, %s files, %s links) into %s, %d rounds:\n' "$archive" \
      "$(du -h "$src" | cut -f1)" "$size" "$nfiles" "$nlinks" \
      "$([ "$dest" = shm ] && echo /dev/shm || echo disk)" "$rounds"
    for t in "${threads[@]}"; do
      report_row "ours$t" "ours, $t thread$([ "$t" = 1 ] || echo s)"
    done
    report_row bsdtar "bsdtar"
    report_row 7z "7z (its threads)"
    ratio_line "bsdtar / ours(8)" bsdtar ours8 '>=' "${target[$archive]}"
    ratio_line "7z / ours(8)" 7z ours8
    for t in "${threads[@]:1}"; do
      ratio_line "scaling ours(1) / ours($t)" ours1 "ours$t"
    done
    echo
  done
done
timing_end
