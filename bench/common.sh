# What the benchmark scripts share, sourced by them after they have set `top` (the checkout):
# the reading of their common arguments and the set-up of their scratch folder. Defines
# functions only; each sets the variables it names for the script.

# bench_rounds_and_archives [ROUNDS] [ARCHIVE...]: the arguments of the benchmarks on the engine
# benchmark's archives. Sets rounds (default 5, a positive number) and archives (default small
# stored large, each one of those); exits 2 on a bad one.
bench_rounds_and_archives() {
  rounds=${1:-5}
  shift || true
  [[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a positive number, not '$rounds'" >&2; exit 2; }
  [ $# -gt 0 ] && archives=("$@") || archives=(small stored large)
  for a in "${archives[@]}"; do
    case $a in small | stored | large) ;; *) echo "unknown archive '$a' (small, stored, large)" >&2; exit 2 ;; esac
  done
}

# bench_stop_traps: an interrupt or a termination ends the script with the shell's status for
# it, so that its EXIT trap cleans up.
bench_stop_traps() {
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# bench_quorvane [QUORVANE_BINARY]: sets q to the binary's absolute path (default the build's), so
# that it still runs after the script has changed folder.
bench_quorvane() {
  q=${1:-$top/build/out/quorvane}
  q=$(cd "$(dirname "$q")" && pwd)/$(basename "$q")
}

# bench_scratch NAME: makes the scratch folder, BENCH_DIR or else a new one in /dev/shm when it
# exists (so that writing measures the tools rather than the disk's write-back) or in TMPDIR;
# sets work to it, changes into it and removes it when the script exits.
bench_scratch() {
  local scratch=${TMPDIR:-/tmp}
  [ -d /dev/shm ] && scratch=/dev/shm
  work=${BENCH_DIR:-$(mktemp -d "$scratch/qv-bench-$1-XXXXXX")}
  mkdir -p "$work"
  cd "$work"
  trap 'rm -rf "$work"' EXIT
}

# bench_many_entries ZIP COUNT: writes ZIP with Python's zipfile, COUNT stored entries of one
# byte spread over 1000 folders (the listing benchmarks' archive). Needs the script's $py.
bench_many_entries() {
  "$py" - "$1" "$2" <<'PY'
import sys, zipfile
name, n = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(name, "w", zipfile.ZIP_STORED) as z:
    for i in range(n):
        z.writestr("dir%03d/file%06d.txt" % (i % 1000, i), b"x")
PY
}

# bench_pylist: writes pylist.py, the listing peer: Python's zipfile printing each entry's name
# and sizes.
bench_pylist() {
  cat > pylist.py <<'PY'
import sys, zipfile
out = sys.stdout
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    out.write("%s\t%d\t%d\n" % (i.filename, i.file_size, i.compress_size))
PY
}
