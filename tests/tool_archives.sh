#!/usr/bin/env bash
# The archives the archive and engine suites take from the real tools (zip, 7z, Python's
# zipfile), one recipe a set, and the peers' view of archives the suites write.
#
#   tool_archives.sh RECIPE          makes the set RECIPE in the current directory (the POSIX
#                                    suites, at test time)
#   tool_archives.sh --all DIR       makes every set in DIR/RECIPE, with what Python's zipfile and
#                                    bsdtar list of each archive in DIR/RECIPE/.listings (before a
#                                    Windows run, on the build machine)
#   tool_archives.sh --check DIR     checks the archives a Windows run left in DIR with the peers
#                                    (after the run, on the build machine)
set -euo pipefail
python=/usr/bin/python3

# A few files, then archived by each tool.
tree() {
  mkdir -p t/sub t/empty && printf 'hello' > t/a.txt && head -c 70000 /dev/urandom > t/sub/r.bin &&
    seq 1 20000 > t/sub/n.txt && : > t/zero
}
recipe_tree_zip_deflate_comment() { tree && zip -qr a.zip t && echo 'a comment' | zip -qz a.zip; }
recipe_tree_zip_stored() { tree && zip -qr0 a.zip t; }
recipe_tree_7z() { tree && 7z a -tzip a.zip t > /dev/null; }
recipe_tree_7z_bzip2() { tree && 7z a -tzip -mm=BZip2 a.zip t > /dev/null; }
recipe_tree_python() {
  tree && "$python" -c "import zipfile,os;z=zipfile.ZipFile('a.zip','w',zipfile.ZIP_DEFLATED)
for r,d,f in os.walk('t'):
  for n in f: z.write(os.path.join(r,n))
z.writestr('\u00e4\u00f6.txt','umlauts');z.close()"
}
# zip -A corrects the offsets of a prefixed archive: sfx.exe corrected, raw.exe as prefixed.
recipe_sfx() {
  tree && zip -qr a.zip t && head -c 4096 /dev/zero > sfx.exe && cat a.zip >> sfx.exe &&
    cp sfx.exe raw.exe && zip -qA sfx.exe
}
recipe_many() {
  "$python" -c "import zipfile
with zipfile.ZipFile('many.zip','w') as z:
  for i in range(70000): z.writestr('d%02d/f%05d' % (i % 7, i), b'x')"
}
recipe_utf8_msdos() {
  "$python" -c "import zipfile;z=zipfile.ZipFile('u.zip','w')
i=zipfile.ZipInfo('\u00e4\u00f6/\u20ac.txt');i.create_system=0
z.writestr(i,'euro');z.close()"
}
# zip -s sets (set.z01 ... set.zip) whose directory starts on an earlier part and crosses parts;
# orig.zip is the same archive in one file.
recipe_split_set() {
  mkdir t && for i in $(seq 1 700); do echo "content $i" > \
    "t/file_with_a_long_name_so_the_directory_spans_parts_$i.txt"; done &&
    head -c 200000 /dev/urandom > t/big.bin && zip -qr orig.zip t && zip -q -s 64k orig.zip --out set.zip
}
recipe_split_set_with_comment() {
  mkdir t && for i in $(seq 1 700); do seq 1 "$i" > \
    "t/a_long_name_that_makes_the_directory_cross_parts_$i.txt"; done &&
    head -c 150000 /dev/urandom > t/big.bin && echo 'set comment' > c.txt &&
    zip -qr orig.zip t -z < c.txt && zip -q -s 64k orig.zip --out set.zip
}
# More than 65535 entries split by zip -s: zip64 end records on the last part, the end record's
# count marked; orig.zip is the same archive in one file.
recipe_many_split() {
  "$python" -c "import zipfile
with zipfile.ZipFile('orig.zip','w') as z:
  for i in range(70000): z.writestr('d%02d/f%05d' % (i % 7, i), b'x' * (i % 3))" &&
    zip -q -s 1m orig.zip --out set.zip
}
# zip -s with zip64 forced: zip64 blocks in every local header and in the central headers
# whose uncompressed size they mark, zip64 end records, the end record's offset marked.
recipe_zip64_split() {
  mkdir t && for i in $(seq 1 300); do seq 1 "$i" > "t/entry_$i.txt"; done &&
    head -c 150000 /dev/urandom > t/big.bin && zip -qr orig.zip t && zip -q -fz -s 64k -r set.zip t
}
# A numbered "part" that is a whole archive of its own.
recipe_numbered_whole() { echo x > f && zip -q set001.zip f; }
recipe_text_set() { echo text > set.zip; }
# Two files zipped by zip: one that deflates well and a short one.
recipe_two_files() {
  mkdir src && head -c 50000 /dev/zero | tr '\0' q > src/a.txt && printf bbb > src/b.txt &&
    (cd src && zip -q ../good.zip a.txt b.txt)
}
# 7z's Deflate64: a short file, an empty one, text, and some MB of random blocks 50000 bytes
# apart with text between them (distances past 32 KiB); that one also AES-encrypted.
recipe_deflate64() {
  mkdir t && printf hi > t/small.txt && : > t/empty && seq 1 300000 > t/n.txt &&
    head -c 50000 /dev/urandom > blk && for i in $(seq 1 80); do cat blk; seq "$i" $((i + 2000)); done > t/mixed.bin &&
    rm blk && 7z a -tzip -mm=Deflate64 d64.zip t > /dev/null &&
    7z a -tzip -mm=Deflate64 -mem=AES256 -ppw d64_aes.zip t/mixed.bin > /dev/null
}

# One archive a method and cipher, each of a text (src/a.txt) and a binary file (src/sub/b.bin)
# by zip, 7z, bsdtar and Python's zipfile; Zstandard streams of both by zstd (no common tool
# writes that method into a zip); and every_method.zip, whose entries M/a.txt and M/sub/b.bin
# hold each method's data as its tool wrote it (7z's stored, deflate, Deflate64, bzip2, LZMA and
# xz entries, zstd's streams), put together by a small writer here.
recipe_methods() {
  mkdir -p src/sub && "$python" -c "
t = ''.join('line %d of text\n' % (i * 7919 % 1000) for i in range(20000))
open('src/a.txt', 'w').write(t[:300000])
open('src/sub/b.bin', 'wb').write(bytes(((i * 2654435761) & 0xffffffff) >> 24 for i in range(70000)))" &&
    (cd src &&
      zip -q -D ../zip_deflate.zip a.txt sub/b.bin && zip -q -D -Z bzip2 ../zip_bzip2.zip a.txt sub/b.bin &&
      zip -q -D -fz ../zip_zip64.zip a.txt sub/b.bin && zip -q -D -P s3cret ../zip_traditional.zip a.txt sub/b.bin &&
      for m in Copy Deflate Deflate64 BZip2 LZMA XZ; do 7z a -tzip -mm=$m ../7z_$m.zip a.txt sub/b.bin > /dev/null; done &&
      for e in AES128 AES192 AES256; do 7z a -tzip -mem=$e -p$e ../7z_$e.zip a.txt sub/b.bin > /dev/null; done &&
      7z a -tzip -mx=0 -mem=AES256 -ppw ../7z_AES256_stored.zip a.txt sub/b.bin > /dev/null &&
      7z a -tzip -mem=ZipCrypto -ppw ../7z_ZipCrypto.zip a.txt sub/b.bin > /dev/null &&
      bsdtar --format zip -cf ../bsdtar.zip a.txt sub/b.bin &&
      zstd -q -c a.txt > ../a.txt.zst && zstd -q -c sub/b.bin > ../b.bin.zst &&
      "$python" -c "import zipfile
for n, m in (('stored', zipfile.ZIP_STORED), ('deflated', zipfile.ZIP_DEFLATED), ('bzip2', zipfile.ZIP_BZIP2), ('lzma', zipfile.ZIP_LZMA)):
  with zipfile.ZipFile('../python_%s.zip' % n, 'w', m) as z:
    z.write('a.txt'); z.write('sub/b.bin')") &&
    "$python" - <<'PY'
import struct, zipfile, zlib
def raw(archive, name):  # an entry's stored bytes and header fields, as its tool wrote them
    i = zipfile.ZipFile(archive).getinfo(name)
    with open(archive, 'rb') as f:
        f.seek(i.header_offset)
        name_size, extra_size = struct.unpack('<HH', f.read(30)[26:30])
        f.seek(i.header_offset + 30 + name_size + extra_size)
        return i.compress_type, i.flag_bits & 0x2, i.CRC, i.file_size, f.read(i.compress_size)
entries = []
for m in ('Copy', 'Deflate', 'Deflate64', 'BZip2', 'LZMA', 'XZ'):
    for n in ('a.txt', 'sub/b.bin'):
        entries.append((m + '/' + n,) + raw('7z_%s.zip' % m, n))
for n, z in (('a.txt', 'a.txt.zst'), ('sub/b.bin', 'b.bin.zst')):
    plain = open('src/' + n, 'rb').read()
    entries.append(('Zstandard/' + n, 93, 0, zlib.crc32(plain), len(plain), open(z, 'rb').read()))
local, central = b'', b''
for name, method, flags, crc, size, data in entries:
    fields = (63, flags, method, 0, 0x5a21, crc, len(data), size, len(name), 0)
    central += struct.pack('<IH', 0x02014b50, 63) + struct.pack('<HHHHHIIIHH', *fields) + \
        struct.pack('<HHHII', 0, 0, 0, 0, len(local)) + name.encode()
    local += struct.pack('<I', 0x04034b50) + struct.pack('<HHHHHIIIHH', *fields) + name.encode() + data
with open('every_method.zip', 'wb') as f:
    f.write(local + central + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries),
                                           len(central), len(local), 0))
PY
}

# Written to a pipe, so with a data descriptor after each entry's data and the local CRC and
# sizes zero (zip's entry from standard input and Python's forced zip64 entry also with a zip64
# local extra of zeros); and zip's forced zip64, with size marks in the local header and the
# sizes in its zip64 extra. zip's entry from standard input into a file: zip64 end records
# although no figure overflowed.
recipe_streamed() {
  printf hello > a.txt && seq 1 3000 > n.txt && seq 1 2000 > stdin.txt &&
    zip -q - a.txt n.txt | cat > zip_pipe.zip && zip -q - - < stdin.txt | cat > zip_stdin.zip &&
    zip -q - - < stdin.txt > zip_stdin_seekable.zip &&
    zip -q -fz zip64.zip a.txt n.txt &&
    "$python" -c "import sys, zipfile
p, big = b'written to a pipe', b'zip64 local extra' * 100
open('p.txt', 'wb').write(p); open('z64.txt', 'wb').write(big)
with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:
  z.writestr('p.txt', p)
  with z.open('z64.txt', 'w', force_zip64=True) as f: f.write(big)" | cat > python_pipe.zip
}

# Zip64 as today's tools write it for small files: bsdtar's zip64 option into a file and into a
# pipe (zip64 local extras, data descriptors, the archive padded to tar's block size), zip told to
# (-fz), zip reading standard input into a pipe and into a file (zip64 end records, a zip64 data
# descriptor), Python's forced zip64 entries.
recipe_zip64_tools() {
  printf hello > a.txt && seq 1 30000 > n.txt &&
    bsdtar --format zip --options zip:zip64 -cf bsdtar64.zip a.txt n.txt &&
    bsdtar --format zip --options zip:zip64 -cf - a.txt n.txt | cat > bsdtar64_pipe.zip &&
    zip -q -fz zip_fz.zip a.txt n.txt && echo hi > hi.txt &&
    zip -q - - < hi.txt | cat > zip_hi_pipe.zip && zip -q - - < hi.txt > zip_hi.zip &&
    echo hi | zip -q - - > zip_dash.zip &&
    "$python" -c "import zipfile
with zipfile.ZipFile('python64.zip', 'w', zipfile.ZIP_DEFLATED) as z:
  for n in ('a.txt', 'n.txt'):
    with open(n, 'rb') as f, z.open(n, 'w', force_zip64=True) as out: out.write(f.read())"
}

recipes() { declare -F | awk '{print $3}' | sed -n 's/^recipe_//p'; }

listings() {
  local out=$1/.listings f
  mkdir -p "$out"
  for f in "$1"/*.zip "$1"/*.exe; do
    [ -f "$f" ] || continue
    "$python" - "$f" > "$out/$(basename "$f").python" 2>/dev/null <<'PY' || true
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    if not i.filename.endswith('/'): print(i.filename, i.file_size, i.CRC)
print('testzip=%s' % z.testzip())
PY
    (bsdtar -tf "$f" 2>/dev/null | grep -v '/$' > "$out/$(basename "$f").bsdtar") || true
  done
}

# Each NAME.zip in DIR: Python's zipfile reads it and checks every entry; NAME.python and
# NAME.bsdtar, where present, are what Python and bsdtar must list, and bsdtar must then
# extract every entry.
check() {
  local dir=$1 failed=0 n=0 f
  for f in "$dir"/*.zip; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    local got
    got=$(listings_of "$f" python)
    if [[ "$got" != *"testzip=None" ]]; then
      echo "$f: Python's zipfile does not read it cleanly:"; echo "$got" | tail -3; failed=1
    fi
    if [ -f "${f%.zip}.python" ] && [ "$got" != "$(cat "${f%.zip}.python")" ]; then
      echo "$f: Python's listing differs:"; diff <(echo "$got") "${f%.zip}.python" | head -5; failed=1
    fi
    if [ -f "${f%.zip}.bsdtar" ]; then
      if [ "$(listings_of "$f" bsdtar)" != "$(cat "${f%.zip}.bsdtar")" ]; then
        echo "$f: bsdtar's listing differs"; failed=1
      fi
      bsdtar -xOf "$f" > /dev/null || { echo "$f: bsdtar cannot extract it"; failed=1; }
    fi
  done
  echo "$n archives checked with the peers"
  return $failed
}
listings_of() {
  local tmp
  tmp=$(mktemp -d)
  cp "$1" "$tmp/a.zip"
  listings "$tmp"
  cat "$tmp/.listings/a.zip.$2"
  rm -rf "$tmp"
}

case "${1:-}" in
  --all)
    dir=$2
    rm -rf "$dir"
    for r in $(recipes); do
      mkdir -p "$dir/$r"
      (cd "$dir/$r" && "recipe_$r")
      listings "$dir/$r"
    done ;;
  --check) check "$2" ;;
  "") echo "usage: $0 RECIPE | --all DIR | --check DIR" >&2; exit 2 ;;
  *) "recipe_${1//-/_}" ;;
esac
