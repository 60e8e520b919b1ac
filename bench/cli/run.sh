#!/usr/bin/env bash
# quorvane unzip -t with tens of thousands of entries named one by one (as a script passing a
# file list does) against the same run without names, and against 7z testing the same names
# from a list file, alternating in one run (hyperfine).
# Usage: bench/cli/run.sh [QUORVANE] [ROUNDS]   (default: build/out/quorvane, 5 rounds)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
q=${1:-$top/build/out/quorvane}
rounds=${2:-5}
work=$top/bench/work/cli
mkdir -p "$work"
[ -x "$q" ] || { echo "build first: scripts/build.sh build" >&2; exit 1; }
if [ ! -f "$work/many.zip" ]; then
  python3 - "$work" <<'PY'
import sys, zipfile
work = sys.argv[1]
with zipfile.ZipFile(work + "/many.zip", "w") as z:
    for i in range(120000):
        z.writestr("n%06d.txt" % i, b"")
with open(work + "/names.txt", "w") as f:
    for i in range(0, 120000, 2):
        f.write("n%06d.txt\n" % i)
PY
fi
mapfile -t names <"$work/names.txt"
printf '%s\n' "${names[@]}" >"$work/names.lst"
# The names go on the command line through a small script, so hyperfine's shell sees one word.
cat >"$work/named.sh" <<SH
#!/usr/bin/env bash
mapfile -t n <"$work/names.txt"
exec "$q" unzip -q -t "$work/many.zip" "\${n[@]}"
SH
chmod +x "$work/named.sh"
hyperfine -N -w 1 -r "$rounds" \
  -n "quorvane, 60000 names" "$work/named.sh" \
  -n "quorvane, all entries" "$q unzip -q -t $work/many.zip" \
  -n "7z t, 60000 names from a list" "7z t -bd -bso0 $work/many.zip @$work/names.lst"
