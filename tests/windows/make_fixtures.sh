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
dir=$(cd "$dir" && pwd)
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
mkdir "$dir/methods"
cd "$dir/methods"
bash "$here/../tool_archives.sh" methods
# For quorvane.exe: a split set of three parts (set.z01, set.z02, set.zip; originals in
# split_src) and a 24-bit bitmap of more colours than a palette holds.
mkdir -p "$dir/split_src/docs" "$dir/split"
cd "$dir/split_src"
head -c 150000 /dev/urandom > random.bin
for i in $(seq 1 3000); do echo "note $i: parts of a split set"; done > docs/notes.txt
zip -q -r -s 64k ../split/set.zip random.bin docs
[ -f ../split/set.z01 ] && [ -f ../split/set.z02 ] && [ -f ../split/set.zip ]
/usr/bin/python3 - "$dir/photo.bmp" <<'PY'
import struct, sys
w, h = 61, 37  # rows padded to four bytes
rows = b""
for y in range(h):
    row = bytes(c for x in range(w) for c in ((x * 37 + y * 11) % 256, (y * 7) % 256, (x * y * 13 + 50) % 256))
    rows += row + b"\0" * (-len(row) % 4)
head = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
with open(sys.argv[1], "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", 14 + len(head) + len(rows), 0, 0, 14 + len(head)) + head + rows)
PY
