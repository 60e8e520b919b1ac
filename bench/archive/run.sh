#!/usr/bin/env bash
# Archive benchmarks, us and the peers alternating in one hyperfine run each:
#  1. listing an archive of 200 000 entries: quorvane list (names) and list -l (the long listing),
#     Python's zipfile (names and sizes), bsdtar -tf (names);
#  2. joining a 1 GB split set (zip -s): quorvane join against cat of its parts.
# Usage: bench/archive/run.sh [QUORVANE_BINARY]   (default: build/out/quorvane)
# Environment: BENCH_DIR (scratch folder; default a new one in /dev/shm when it exists, so that
# the join measures copying rather than the disk's write-back), ENTRIES, JOIN_MB.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/common.sh"
bench_quorvane "${1:-}"
py=/usr/bin/python3
entries=${ENTRIES:-200000}
join_mb=${JOIN_MB:-1024}
bench_scratch archive

echo "== building an archive of $entries entries"
bench_many_entries big.zip "$entries"
bench_pylist
hyperfine --style basic --warmup 2 --runs 10 --export-json list.json \
  -n quorvane "$q list big.zip > /dev/null" \
  -n quorvane-long "$q list -l big.zip > /dev/null" \
  -n python-zipfile "$py pylist.py big.zip > /dev/null" \
  -n bsdtar "bsdtar -tf big.zip > /dev/null"

echo "== building a ${join_mb} MB split set (zip -s 100m, stored)"
mkdir -p split && cd split
head -c $((join_mb * 1024 * 1024)) /dev/urandom > data.bin
zip -q -0 -s 100m set.zip data.bin
rm data.bin
parts=$(ls set.z[0-9]* | sort -V | tr '\n' ' ')
hyperfine --style basic --warmup 1 --runs 5 --export-json ../join.json \
  -n quorvane-join "$q join set.zip joined.zip > /dev/null" \
  -n cat "cat $parts set.zip > cat.zip"
"$py" -c "import zipfile,sys; z=zipfile.ZipFile('joined.zip'); sys.exit(0 if z.testzip() is None else 1)" \
  && echo "joined archive verified with Python zipfile"
cd ..

"$py" - <<'PY'
import json
def means(path):
    return {r["command"]: r["mean"] for r in json.load(open(path))["results"]}
l = means("list.json")
peer = min(l["python-zipfile"], l["bsdtar"])
print("list: quorvane %.4f s, python %.4f s, bsdtar %.4f s" % (l["quorvane"], l["python-zipfile"], l["bsdtar"]))
print("list ratio (faster peer / quorvane): %.1fx  (target >= 5x)" % (peer / l["quorvane"]))
print("list -l (names, sizes, times, as the Python script prints them): quorvane %.4f s, ratio %.1fx"
      % (l["quorvane-long"], l["python-zipfile"] / l["quorvane-long"]))
j = means("join.json")
print("join: quorvane %.3f s, cat %.3f s" % (j["quorvane-join"], j["cat"]))
print("join speed relative to cat: %.2f  (target >= 0.5)" % (j["cat"] / j["quorvane-join"]))
PY
