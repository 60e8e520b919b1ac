#!/usr/bin/env bash
# Zip64 benchmarks, us and the peers alternating in one hyperfine run each:
#  1. extracting a Zip64 archive with one 5 GiB deflated entry (Python's zipfile, forced zip64):
#     quorvane unzip against bsdtar -xf (target: 2 times faster), on two kinds of data: the
#     text-like data of the other large-entry benchmark (bench/engine/gen_data.cc, deflated to
#     about a third), and the highly repetitive data of the tests' large archives (made by
#     tests/make_large_archives.py), where decoding costs little and both tools mostly wait for
#     the system to take 5 GiB of writes; the user and system times show the two apart;
#  2. listing a Zip64 archive of 200 000 entries (zip64 end records: the count does not fit in
#     16 bits): quorvane list against Python's zipfile and bsdtar -tf (target: 5 times faster
#     than the faster peer).
# Usage: bench/zip64/run.sh [QUORVANE_BINARY] [ROUNDS]   (default: build/out/quorvane, 5)
# Environment: BENCH_DIR (scratch folder; default a new one in /dev/shm when it exists, so that
# the extraction measures the tools rather than the disk's write-back; it needs about 11 GB
# there), ENTRIES, GIB.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/common.sh"
bench_quorvane "${1:-}"
rounds=${2:-5}
py=/usr/bin/python3
entries=${ENTRIES:-200000}
gib=${GIB:-5}
bench_scratch zip64

# Each tool writes into a fresh, empty folder (emptied outside the timing).
unzip_pair() {  # ARCHIVE JSON
  hyperfine --style basic --warmup 1 --runs "$rounds" --export-json "$2" \
    --prepare 'rm -rf out && mkdir out' \
    -n quorvane-unzip "$q unzip $1 out '*.*' > /dev/null" \
    -n bsdtar "bsdtar -xf $1 -C out"
  "$py" -c "import os, sys; sys.exit(os.path.getsize('out/big.txt') != int($gib * 2**30))" ||
    { echo "the last run left a wrong big.txt" >&2; exit 1; }
  rm -rf out
}

echo "== a Zip64 archive with a $gib GiB deflated entry of text-like data"
g++ -O2 -o gen_data "$top/bench/engine/gen_data.cc"
"$py" - "$gib" <<'PY'
import subprocess, sys, zipfile
size = int(float(sys.argv[1]) * 2**30)
gen = subprocess.Popen(["./gen_data", "/dev/stdout", str(size >> 20), "1"], stdout=subprocess.PIPE)
with zipfile.ZipFile("text.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    with z.open("big.txt", "w", force_zip64=True) as out:
        while chunk := gen.stdout.read(1 << 20):
            out.write(chunk)
    z.writestr("tail.txt", b"the end\n")
assert gen.wait() == 0
PY
du -h text.zip
unzip_pair text.zip unzip-text.json

echo "== a Zip64 archive with a $gib GiB deflated entry of repetitive data"
"$py" "$top/tests/make_large_archives.py" python_deflated . --gib "$gib"
du -h python_deflated.zip
unzip_pair python_deflated.zip unzip.json
rm -f text.zip python_deflated.zip

echo "== a Zip64 archive of $entries entries"
bench_many_entries many.zip "$entries"
"$py" - <<'PY'
with open("many.zip", "rb") as f:
    f.seek(-98, 2)
    assert f.read(4) == b"PK\x06\x06", "no zip64 end record"
PY
bench_pylist
[ "$("$q" list many.zip | grep -c file)" = "$entries" ] || { echo "quorvane list misses entries" >&2; exit 1; }
hyperfine --style basic --warmup 2 --runs $((rounds * 2)) --export-json list.json \
  -n quorvane "$q list many.zip > /dev/null" \
  -n quorvane-long "$q list -l many.zip > /dev/null" \
  -n python-zipfile "$py pylist.py many.zip > /dev/null" \
  -n bsdtar "bsdtar -tf many.zip > /dev/null"

"$py" - <<'PY'
import json
def results(path):
    return {r["command"]: r for r in json.load(open(path))["results"]}
for kind, path in (("text-like", "unzip-text.json"), ("repetitive", "unzip.json")):
    u = results(path)
    q, b = u["quorvane-unzip"], u["bsdtar"]
    print("unzip 5 GiB %s: quorvane %.3f s (user %.3f, system %.3f), bsdtar %.3f s (user %.3f, system %.3f)"
          % (kind, q["mean"], q["user"], q["system"], b["mean"], b["user"], b["system"]))
    print("unzip ratio %s (bsdtar / quorvane): %.2fx  (target >= 2x); user time alone: %.2fx"
          % (kind, b["mean"] / q["mean"], b["user"] / q["user"]))
l = results("list.json")
peer = min(l["python-zipfile"]["mean"], l["bsdtar"]["mean"])
print("list: quorvane %.4f s, python %.4f s, bsdtar %.4f s"
      % (l["quorvane"]["mean"], l["python-zipfile"]["mean"], l["bsdtar"]["mean"]))
print("list ratio (faster peer / quorvane): %.1fx  (target >= 5x)" % (peer / l["quorvane"]["mean"]))
print("list -l: quorvane %.4f s, ratio to python %.1fx"
      % (l["quorvane-long"]["mean"], l["python-zipfile"]["mean"] / l["quorvane-long"]["mean"]))
PY
