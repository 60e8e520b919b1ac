#!/usr/bin/env bash
# Two builds side by side on the command line's everyday jobs, for a change that must leave the
# speed as it was (a restructuring, a new compiler): each job through OLD's quorvane and NEW's,
# alternating round by round (each round starts with the other build), on the engine
# benchmark's archives, a 200 000-entry archive and the colour benchmark's photo. Prints the
# median and best wall time of each and NEW / OLD; a job that fails in either build ends the
# script with status 1.
#   unzip small / large: extraction into a folder on disk (emptied and synced, not timed)
#   test small: unzip -t
#   list -l: the long listing of 200 000 entries
#   color8: the 4000 x 3000 photo, rewritten in place (the copy it works on is made untimed)
# Usage: bench/builds/run.sh OLD_BUILD NEW_BUILD [ROUNDS]   (build folders; default 5 rounds)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/common.sh"
[ $# -ge 2 ] || { echo "usage: bench/builds/run.sh OLD_BUILD NEW_BUILD [ROUNDS]" >&2; exit 2; }
old=$(cd "$1" && pwd)/out/quorvane new=$(cd "$2" && pwd)/out/quorvane
bench_rounds_and_archives "${3:-5}" small
for q in "$old" "$new"; do [ -x "$q" ] || { echo "no quorvane in ${q%/out/quorvane}/out" >&2; exit 1; }; done
work=$top/bench/work/builds
data=${QV_BENCH_DATA:-$top/bench/work/engine}
mkdir -p "$work" "$data" "$top/bench/work/color"
trap 'rm -rf "$work/out" "$work/photo.bmp"' EXIT
bench_stop_traps

"$top/bench/engine/make_archives.sh" "$data" small large
. "$top/bench/engine/timing.sh"
timing_init
[ -f "$work/many.zip" ] || { py=/usr/bin/python3; bench_many_entries "$work/many.zip" 200000; }
photo=$top/bench/work/color/photo.bmp
if [ ! -s "$photo" ]; then
  g++ -O2 -o "$top/bench/work/color/make_photo" "$top/bench/color/make_photo.cc"
  "$top/bench/work/color/make_photo" "$photo" 4000 3000
fi

# job NAME BUILD: one timed run of job NAME through BUILD's quorvane (old or new).
job() {
  local name=$1 q=${!2} wall user sys code
  rm -rf "$work/out" && mkdir -p "$work/out"
  case $name in color8) cp "$photo" "$work/photo.bmp" ;; esac
  sync
  local cmd
  case $name in
    "unzip small") cmd=("$q" unzip -q "$data/small.zip" -d "$work/out") ;;
    "unzip large") cmd=("$q" unzip -q "$data/large.zip" -d "$work/out") ;;
    "test small") cmd=("$q" unzip -q -t "$data/small.zip") ;;
    "list -l") cmd=("$q" list -l "$work/many.zip") ;;
    color8) cmd=("$q" color8 "$work/photo.bmp") ;;
  esac
  "$work/timeit" "$work/time.txt" "${cmd[@]}" >/dev/null 2>"$work/run.log" || true
  read -r wall user sys code <"$work/time.txt"
  # The small archive holds links leading out of the folder, which are refused: status 1 there.
  if ((code != 0)) && ! { [ "$name" = "unzip small" ] && ((code == 1)); }; then
    echo "FAILED: $name through $2: exit status $code" >&2
    tail -3 "$work/run.log" | sed 's/^/  | /' >&2
    timing_failed=1
    return
  fi
  walls["$name/$2"]+="$wall "
}

jobs=("unzip small" "unzip large" "test small" "list -l" color8)
echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start; $rounds rounds"
echo "OLD: $old"
echo "NEW: $new"
for ((r = 0; r < rounds; r++)); do
  for name in "${jobs[@]}"; do
    if ((r % 2 == 0)); then job "$name" old; job "$name" new; else job "$name" new; job "$name" old; fi
  done
done
printf '  %-12s %16s %16s %10s %10s\n' job "OLD median" "NEW median" "NEW/OLD" "best"
for name in "${jobs[@]}"; do
  mo=$(median_of "${walls[$name/old]:-}") mn=$(median_of "${walls[$name/new]:-}")
  bo=$(best_of "${walls[$name/old]:-}") bn=$(best_of "${walls[$name/new]:-}")
  printf '  %-12s %14.3f s %14.3f s %9sx %9sx\n' "$name" "${mo:-0}" "${mn:-0}" "$(ratio "$mn" "$mo")" "$(ratio "$bn" "$bo")"
done
timing_end
