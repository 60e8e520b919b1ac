#!/usr/bin/env bash
# The Windows engine (UNZENG.DLL, x86_64 and i686, run under Wine) against the POSIX engine
# (libunzeng.so) on this machine, on the engine benchmark's archives (bench/engine/make_archives.sh:
# /usr/include deflated and stored, 1 GB of large files deflated). Each engine is timed inside its
# process (bench/engine/bench_engine --time), so Wine's start-up is not counted, in three ways:
#   memory   test mode on the archive read into memory first: decoding and CRC alone, where Wine
#            adds next to nothing (its cost is in system calls, not in computation)
#   file     test mode reading the archive file
#   extract  extraction into a directory on disk (each file made, written, dated, put in place:
#            under Wine every one of those goes through its server)
# The POSIX engine runs on one decoding thread (the Windows engine has no pool) and, for
# reference, on eight. All contenders alternate round by round. Prints the median and best of
# each and the ratios Windows / POSIX(1 thread), with the target for inflate on the large archive.
# Usage: bench/windows/run.sh [ROUNDS] [small] [stored] [large]   (default: 5 rounds, all three)
#   QV_BENCH_MODES="memory file extract" picks the ways (default all); needs scripts/build.sh build
#   and the Windows builds (scripts/windows-test.sh; a missing one is left out).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/common.sh"
bench_rounds_and_archives "$@"
read -r -a modes <<<"${QV_BENCH_MODES:-memory file extract}"
for m in "${modes[@]}"; do
  case $m in memory | file | extract) ;; *) echo "unknown mode '$m' (memory, file, extract)" >&2; exit 2 ;; esac
done
data=$top/bench/work/engine
work=$top/bench/work/windows
lib=$top/build/out/libunzeng.so
[ -f "$lib" ] || { echo "build first: scripts/build.sh build" >&2; exit 1; }
mkdir -p "$work"
trap 'rm -rf "$work/out"' EXIT
bench_stop_traps

# The drivers: the POSIX one with the engine's sources linked in (as bench/engine/run.sh builds
# it), a Windows one per architecture that loads UNZENG.DLL.
. "$top/bench/engine/timing.sh"
bench_engine_build "$data"
timing_init
contenders=(posix1 posix8)
declare -A dll=()
for arch in x86_64 i686; do
  case $arch in x86_64) build=build-win64 ;; i686) build=build-win32 ;; esac
  [ -f "$top/$build/out/UNZENG.DLL" ] || { echo "no $build/out/UNZENG.DLL: Windows $arch left out"; continue; }
  exe=$work/bench_engine-$arch.exe
  if [ ! -f "$exe" ] || [ "$top/bench/engine/bench_engine.cc" -nt "$exe" ]; then
    "$arch-w64-mingw32-g++-posix" -O2 -std=c++20 -static -I"$top/engine/include" -o "$exe" \
      "$top/bench/engine/bench_engine.cc"
  fi
  dll[$arch]=$top/$build/out/UNZENG.DLL
  contenders+=("win_$arch")
done
# A Wine prefix of the benchmark's own, made once, silently.
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
export HOME=$work/winehome XDG_DATA_HOME=$work/winehome/.local/share XDG_CONFIG_HOME=$work/winehome/.config
mkdir -p "$HOME"
if [ ! -f "$WINEPREFIX/system.reg" ]; then wineboot -i >/dev/null 2>&1 || true; fi
wine_path() { printf 'Z:%s' "${1//\//\\}"; }

"$top/bench/engine/make_archives.sh" "$data" "${archives[@]}"

# one NAME MODE ZIP: one timed run, its in-process seconds added to walls[NAME].
one() {
  local name=$1 mode=$2 zipf=$3 secs args=()
  [ -n "${failed[$name]:-}" ] && return 0
  case $mode in
    memory) args=(--memory) ;;
    extract) rm -rf "$work/out" && mkdir -p "$work/out" && sync ;;
  esac
  case $name in
    posix*)
      [ "$mode" = extract ] && set -- "$zipf" "$work/out" || set -- "$zipf"
      secs=$(QUORVANE_THREADS=${name#posix} "$data/bench_engine" --time "${args[@]}" "$lib" "$@" 2>"$work/run.log") || true ;;
    win_*)
      local arch=${name#win_}
      [ "$mode" = extract ] && set -- "$(wine_path "$zipf")" "$(wine_path "$work/out")" || set -- "$(wine_path "$zipf")"
      secs=$(wine "$work/bench_engine-$arch.exe" --time "${args[@]}" "$(wine_path "${dll[$arch]}")" "$@" 2>"$work/run.log" | tr -d '\r') || true ;;
  esac
  if [[ "$secs" =~ ^[0-9.]+$ ]]; then
    walls[$name]+="$secs "
  else
    failed[$name]="no time reported: $(tail -1 "$work/run.log")"
    timing_failed=1
  fi
}

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start; $rounds rounds"
for archive in "${archives[@]}"; do
  for mode in "${modes[@]}"; do
    timing_reset
    n=${#contenders[@]}
    for ((r = 0; r < rounds; r++)); do
      for ((i = 0; i < n; i++)); do one "${contenders[(r + i) % n]}" "$mode" "$data/$archive.zip"; done
    done
    echo "$archive.zip ($(du -h "$data/$archive.zip" | cut -f1)), $mode, $rounds rounds (seconds inside the process):"
    for c in "${contenders[@]}"; do
      if [ -n "${failed[$c]:-}" ]; then printf '  %-26s FAILED (%s)\n' "$c" "${failed[$c]}"; continue; fi
      printf '  %-26s median %7.3f s  best %7.3f s\n' "$c" "$(median_of "${walls[$c]}")" "$(best_of "${walls[$c]}")"
    done
    for c in "${contenders[@]}"; do
      [[ $c == win_* ]] || continue
      if [ "$archive" = large ] && [ "$mode" = memory ]; then
        ratio_line "$c / posix1 (inflate)" "$c" posix1 '<=' 1.5
      else
        ratio_line "$c / posix1" "$c" posix1
      fi
    done
    echo
  done
done
timing_end
