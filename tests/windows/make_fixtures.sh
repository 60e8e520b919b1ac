#!/usr/bin/env bash
# Builds the archives the Windows host extracts, with the host system's tools: deflate, stored
# and bzip2 entries and a PPMd one (a method the engine does not have, so skipped), traditional
# encryption and WinZip AES-256; and in DIR/methods an archive of each method and cipher by zip,
# 7z and Python's zipfile (tests/tool_archives.sh methods). The originals go to DIR/src and
# DIR/methods/src for the comparison. Usage: make_fixtures.sh DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
rm -rf "$dir"
mkdir -p "$dir/src/sub"
cd "$dir/src"
for i in $(seq 1 2000); do echo "line $i of a text that deflates well"; done > deflated.txt
head -c 5000 /dev/urandom > sub/stored.bin
echo "a bzip2 entry" > bzip2.txt
for i in $(seq 1 200); do echo "no engine here reads PPMd, line $i"; done > ppmd.txt
echo "traditional encryption" > zipcrypto.txt
for i in $(seq 1 300); do echo "AES line $i"; done > aes.txt
/usr/bin/python3 - <<'PY'
import zipfile
with zipfile.ZipFile("../plain.zip", "w") as z:
    z.write("deflated.txt", compress_type=zipfile.ZIP_DEFLATED)
    z.write("sub/stored.bin", compress_type=zipfile.ZIP_STORED)
    z.write("bzip2.txt", compress_type=zipfile.ZIP_BZIP2)
PY
7z a -tzip -mm=PPMd ../plain.zip ppmd.txt >/dev/null
zip -q -P secret ../zipcrypto.zip zipcrypto.txt
7z a -tzip -psecret -mem=AES256 ../aes.zip aes.txt >/dev/null
mkdir ../methods
cd ../methods
bash "$here/../tool_archives.sh" methods
