#!/usr/bin/env bash
# Archives: writes a split set with zip -s, lists it and joins it with quorvane, and checks the
# joined archive with Python's zipfile.
set -euo pipefail
dir="$QV_WORK/archive"
mkdir -p "$dir/src"
cd "$dir"
for i in $(seq 1 400); do seq 1 "$i" > "src/numbers$i.txt"; done
head -c 150000 /dev/urandom > src/random.bin
rm -f whole.zip set.z* set.zip joined.zip
zip -qr whole.zip src
zip -q -s 64k whole.zip --out set.zip
"$QV_BIN" list set.zip > set-listing.txt
echo "set.zip: $(wc -l < set-listing.txt) entries in $(ls set.z* | wc -l) parts"
"$QV_BIN" join set.zip joined.zip
/usr/bin/python3 -c "import zipfile,sys; z=zipfile.ZipFile('joined.zip'); r=z.testzip(); print('joined.zip:', len(z.infolist()), 'entries, testzip', r); sys.exit(r is not None)"
"$QV_BIN" list joined.zip --json > joined.json
