# Timing helpers shared by the extraction benchmarks (bench/engine/run.sh, bench/unzip/run.sh,
# bench/windows/run.sh); sourced, not run. The caller sets $work (where the timer is built and its
# scratch files go) and calls timing_init once.
#
# Every timed run is checked afterwards: each regular file the archive holds must be in the
# destination as a regular file. A non-zero exit with every file there counts as "extracted with
# refusals" only for an archive that holds symbolic links (the benchmark's /usr/include archives
# hold links leading out of the destination, which extractors refuse and report); any other
# non-zero exit, a signal or a missing file is a failure: the contender is shown as FAILED, is
# not run again, and the script ends with status 1.

# bench_engine_build DIR: the engine's driver with the engine's sources linked in, in DIR
# (bench/engine/bench_engine.cc), built when missing or older than its source.
bench_engine_build() {
  local top flags libs
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  if [ ! -x "$1/bench_engine" ] || [ "$top/bench/engine/bench_engine.cc" -nt "$1/bench_engine" ]; then
    flags="-O2 -std=c++20 -I$top/engine/include -I$top/engine/src -I$top/engine/name_pattern"
    libs="$(pkg-config --libs libdeflate liblzma libzstd libisal) -lz -lbz2 -lcrypto -ldl"
    g++ $flags -o "$1/bench_engine" "$top/bench/engine/bench_engine.cc" "$top"/engine/src/*.cc "$top"/engine/name_pattern/*.cc $libs
  fi
}

timing_init() {
  local src
  src=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/timeit.c
  if [ ! -x "$work/timeit" ] || [ "$src" -nt "$work/timeit" ]; then
    cc -O2 -o "$work/timeit" "$src"
  fi
  timing_failed=0
  declare -gA walls=() cpus=() notes=() failed=()
}

# The regular files of ARCHIVE (sorted, one a line) into FILE; prints "FILES LINKS".
archive_listing() {
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import stat, sys, zipfile
files, links = [], 0
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    mode = i.external_attr >> 16
    if i.filename.endswith('/'):
        continue
    if stat.S_ISLNK(mode):
        links += 1
    else:
        files.append(i.filename)
with open(sys.argv[2], 'w') as f:
    f.writelines(n + '\n' for n in sorted(files, key=lambda n: n.encode()))
print(len(files), links)
EOF
}

# time_one NAME OUT EXPECTED LINKS COMMAND...: empties OUT (not timed), syncs, runs COMMAND once
# and checks OUT against EXPECTED (from archive_listing); LINKS is the archive's link count.
# Records the wall and CPU (user + sys) seconds under NAME, or marks NAME failed.
time_one() {
  local name=$1 out=$2 expected=$3 links=$4
  shift 4
  [ -n "${failed[$name]:-}" ] && return 0
  rm -rf "$out"
  mkdir -p "$out"
  sync
  local wall user sys code missing total why=""
  rm -f "$work/time.txt"
  if ! "$work/timeit" "$work/time.txt" "$@" >"$work/run.log" 2>&1; then
    why="the timer failed"
  else
    read -r wall user sys code <"$work/time.txt"
    total=$(wc -l <"$expected")
    missing=$(cd "$out" && find . -type f -printf '%P\n' | LC_ALL=C sort | LC_ALL=C comm -23 "$expected" - | wc -l)
    if ((code >= 128)); then
      why="ended by signal $((code - 128))"
    elif ((code == 127)); then
      why="could not be started"
    elif ((missing > 0)); then
      why="exit status $code, $missing of $total files missing"
    elif ((code != 0 && links == 0)); then
      why="exit status $code on an archive without links"
    elif ((code != 0)); then
      notes[$name]="exit status $code: extracted with refusals (all $total files there)"
    fi
  fi
  if [ -n "$why" ]; then
    failed[$name]=$why
    timing_failed=1
    {
      echo "FAILED: $name: $why: $*"
      tail -5 "$work/run.log" | sed 's/^/  | /'
    } >&2
    return 0
  fi
  walls[$name]+="$wall "
  cpus[$name]+="$(echo "$user + $sys" | bc -l) "
}

# Statistics over the recorded values of one contender (empty when it failed or never ran).
_values() { tr ' ' '\n' <<<"$1" | grep .; }
median_of() {
  _values "$1" | sort -g | awk '{a[NR]=$1} END {if (NR) print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'
}
best_of() { _values "$1" | sort -g | awk 'NR == 1'; }

# ratio A B: A / B with two decimals, empty when either is missing.
ratio() { if [ -n "$1" ] && [ -n "$2" ]; then printf '%.2f' "$(echo "$1 / $2" | bc -l)"; fi; }

# One line for contender NAME labelled LABEL: median and best wall time, median CPU time and the
# cores that makes (CPU / wall), and its exit note or failure.
report_row() {
  local name=$1 label=$2 m b c
  if [ -n "${failed[$name]:-}" ]; then
    printf '  %-18s FAILED (%s)\n' "$label" "${failed[$name]}"
    return
  fi
  m=$(median_of "${walls[$name]:-}")
  b=$(best_of "${walls[$name]:-}")
  c=$(median_of "${cpus[$name]:-}")
  [ -n "$m" ] || { printf '  %-18s not run\n' "$label"; return; }
  printf '  %-18s median %7.3f s  best %7.3f s  CPU %7.3f s (%4.1f cores)%s\n' "$label" "$m" "$b" "$c" \
    "$(echo "$c / $m" | bc -l)" "${notes[$name]:+  [${notes[$name]}]}"
}

# ratio_line TEXT A B [TARGET_OP TARGET]: "TEXT: median X, best Y" for A / B, with the target and
# whether the median (or only the best) meets it when one is given (OP is >= or <=).
ratio_line() {
  local text=$1 a=$2 b=$3 op=${4:-} target=${5:-} rm rb verdict=""
  rm=$(ratio "$(median_of "${walls[$a]:-}")" "$(median_of "${walls[$b]:-}")")
  rb=$(ratio "$(best_of "${walls[$a]:-}")" "$(best_of "${walls[$b]:-}")")
  if [ -n "$op" ]; then
    _meets() { [ -n "$1" ] && [ "$(echo "$1 $op $target" | bc -l)" = 1 ]; }
    if _meets "$rm"; then verdict="met"; elif _meets "$rb"; then verdict="met by the best only"
    elif [ -z "$rm" ]; then verdict="not measured"; else verdict="missed"; fi
    verdict="  (target $op ${target}x: $verdict)"
  fi
  rm=${rm:+${rm}x} rb=${rb:+${rb}x}
  printf '  %-34s median %s, best %s%s\n' "$text" "${rm:-n/a}" "${rb:-n/a}" "$verdict"
}

# Forgets the recorded times (between one archive and destination and the next).
timing_reset() { walls=() cpus=() notes=() failed=(); }

# run_rounds ZIP OUT EXPECTED LINKS: the contenders (array contenders, run by run_contender)
# each once a round for $rounds rounds, each round starting with the next one.
run_rounds() {
  local r i n=${#contenders[@]}
  for ((r = 0; r < rounds; r++)); do
    for ((i = 0; i < n; i++)); do
      run_contender "${contenders[(r + i) % n]}" "$@"
    done
  done
}

# timing_end: the report's last line (the machine's load, which shows a disturbed run) and the
# script's end, with status 1 when a run failed.
timing_end() {
  echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
  exit "$timing_failed"
}
