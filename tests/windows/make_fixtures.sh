#!/usr/bin/env bash
# Builds the archives the Windows host extracts, with the host system's tools: deflate and
# stored entries, a bzip2 entry (skipped by the Windows engine), traditional encryption and
# WinZip AES-256. The originals go to DIR/src for the comparison. Usage: make_fixtures.sh DIR
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir/src/sub"
cd "$dir/src"
for i in $(seq 1 2000); do echo "line $i of a text that deflates well"; done > deflated.txt
head -c 5000 /dev/urandom > sub/stored.bin
echo "only a bzip2 engine reads this" > bzip2.txt
echo "traditional encryption" > zipcrypto.txt
for i in $(seq 1 300); do echo "AES line $i"; done > aes.txt
/usr/bin/python3 - <<'PY'
import zipfile
with zipfile.ZipFile("../plain.zip", "w") as z:
    z.write("deflated.txt", compress_type=zipfile.ZIP_DEFLATED)
    z.write("sub/stored.bin", compress_type=zipfile.ZIP_STORED)
    z.write("bzip2.txt", compress_type=zipfile.ZIP_BZIP2)
PY
zip -q -P secret ../zipcrypto.zip zipcrypto.txt
7z a -tzip -psecret -mem=AES256 ../aes.zip aes.txt >/dev/null
