#!/usr/bin/env bash
# The colour commands of the quorvane host (and html's checks before an office starts): exit
# statuses, one-line messages naming the file and the reason (class names only with -v), quiet
# success, the empty result that writes no file, every palette and dither name, a custom palette
# file, what --verbose counts, FIFOs and read-only files.
# Usage: cli_test.sh QUORVANE SAMPLES_DIR
set -u
bin=$1
samples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_status() {  # expected status, then the command
  local want=$1; shift
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" = "$want" ] || fail "$* exited $got, not $want: $(cat "$work/err")"
}

in="$samples/landscape-24bit.bmp"
expect_status 0 "$bin" color8 --help
expect_status 0 "$bin" reduce --help
grep -q "usage: quorvane reduce" "$work/out" || fail "reduce --help prints no usage"
# Usage errors exit 2 with one line and the pointer to --help: an unknown option, a missing
# value, a missing operand, -q with -v.
expect_status 2 "$bin" color8 --frobnicate "$in"
[ "$(head -n1 "$work/err")" = "quorvane color8: unknown option '--frobnicate'" ] || fail "usage: $(cat "$work/err")"
expect_status 2 "$bin" reduce "$in" "$work/x.bmp" --palette octree --dither
expect_status 2 "$bin" color8
expect_status 2 "$bin" color8 -q -v "$in"
expect_status 2 "$bin" html

cp "$in" "$work/a.bmp"
expect_status 0 "$bin" color8 "$work/a.bmp"
[ -s "$work/out" ] && fail "color8 printed on success"
[ "$(od -An -tu2 -j28 -N2 "$work/a.bmp" | tr -d ' ')" = 8 ] || fail "color8 did not leave 8 bits"
# A failure is one line naming the file and the reason, without the library's class names
# unless -v; -q keeps it (it is an error).
expect_one_line() {  # the line standard error must hold, exactly
  [ "$(cat "$work/err")" = "$1" ] || fail "stderr is not '$1': $(cat "$work/err")"
}
expect_status 1 "$bin" color8 "$work/missing.bmp"
expect_one_line "quorvane: Cannot open file \"$work/missing.bmp\". No such file or directory"
expect_status 1 "$bin" color8 -q "$work/missing.bmp"
expect_one_line "quorvane: Cannot open file \"$work/missing.bmp\". No such file or directory"
expect_status 1 "$bin" color8 -v "$work/missing.bmp"
expect_one_line "quorvane: EFOpenError: Cannot open file \"$work/missing.bmp\". No such file or directory"
[ -e "$work/missing.bmp" ] && fail "color8 created a missing file"
printf 'not a bitmap' >"$work/bad.bmp"
expect_status 1 "$bin" color8 "$work/bad.bmp"
[ "$(cat "$work/bad.bmp")" = "not a bitmap" ] || fail "a failed color8 changed the file"
# A bitmap that cannot be read is named in the message, by color8 and by reduce.
expect_one_line "quorvane: $work/bad.bmp: Not a bitmap file (no \"BM\" signature)"
expect_status 1 "$bin" reduce "$work/bad.bmp" "$work/x.bmp" --palette octree --dither nearest
expect_one_line "quorvane: $work/bad.bmp: Not a bitmap file (no \"BM\" signature)"
expect_status 1 "$bin" reduce -v "$work/bad.bmp" "$work/x.bmp" --palette octree --dither nearest
expect_one_line "quorvane: $work/bad.bmp: EInvalidGraphic: Not a bitmap file (no \"BM\" signature)"
# A name that holds a line break and an escape sequence is shown escaped, on one line.
odd="$work/$(printf 'odd\n\033[31m.bmp')"
printf 'not a bitmap' >"$odd"
expect_status 1 "$bin" color8 "$odd"
expect_one_line "quorvane: $work/odd\\n\\x1b[31m.bmp: Not a bitmap file (no \"BM\" signature)"
expect_status 1 "$bin" reduce "$in" "$work/x.bmp" --palette custom --dither nearest --palette-file "$work/nopal.txt"
expect_one_line "quorvane: $work/nopal.txt: could not be opened: No such file or directory"

for p in none system20 halftone gray4 bw gray256 cube216 octree octree-system20; do
  for d in nearest floyd-steinberg stucki sierra jarvis stevenson-arce burkes; do
    expect_status 0 "$bin" reduce "$in" "$work/r.bmp" --palette "$p" --dither "$d" --bits 4
    want=8; [ "$p" = none ] && want=24
    [ "$(od -An -tu2 -j28 -N2 "$work/r.bmp" | tr -d ' ')" = "$want" ] || fail "$p/$d: not $want bits"
  done
done

printf '# three colours\n255 0 0\n0 255 0\n\n0 0 255\n' >"$work/pal.txt"
expect_status 0 "$bin" reduce "$in" "$work/c.bmp" --palette custom --dither sierra --palette-file "$work/pal.txt" --verbose
grep -q "3 colours" "$work/out" || fail "--verbose does not describe the result: $(cat "$work/out")"
expect_status 3 "$bin" reduce "$in" "$work/empty.bmp" --palette custom --dither nearest
[ -e "$work/empty.bmp" ] && fail "an empty result wrote a file"
[ -s "$work/err" ] || fail "an empty result said nothing"
printf '255 0\n' >"$work/badpal.txt"
expect_status 1 "$bin" reduce "$in" "$work/x.bmp" --palette custom --dither nearest --palette-file "$work/badpal.txt"
expect_status 2 "$bin" reduce "$in" "$work/x.bmp" --palette sepia --dither nearest
expect_status 2 "$bin" reduce "$in" "$work/x.bmp" --palette octree --dither nearest --bits 9
expect_status 2 "$bin" reduce "$in" "$work/x.bmp" --palette octree --dither nearest --bits many
expect_status 2 "$bin" reduce "$in" --palette octree --dither nearest
[ -e "$work/x.bmp" ] && fail "a failed reduce wrote a file"

# --verbose tells the colours the result really shows: the 3-colour result reduced again by
# the octree (whose table always has 256 entries) shows 3.
expect_status 0 "$bin" reduce "$work/c.bmp" "$work/c2.bmp" --palette octree --dither nearest --verbose
grep -q ", 3 colours of a 256-entry table" "$work/out" || fail "--verbose miscounts: $(cat "$work/out")"
# A palette file with another palette would be ignored: it is refused, and nothing is written.
expect_status 2 "$bin" reduce "$in" "$work/y.bmp" --palette octree --dither nearest --palette-file "$work/pal.txt"
grep -q "custom only" "$work/err" || fail "--palette-file with octree: $(cat "$work/err")"
[ -e "$work/y.bmp" ] && fail "--palette-file with octree wrote a file"

# --colors N: an octree palette of at most N colours. The result's table declares N important
# colours, every pixel holds an index below N and shows no more than N colours; 256 writes the
# same file as --bits 8 and 16 the same as --bits 4 (a power of two is the same tree limit).
pixels_below() {  # BMP, N: every 8-bit pixel index is below N and the important count is N
  /usr/bin/python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
n = int(sys.argv[2])
offset, = struct.unpack_from("<I", data, 10)
width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
important, = struct.unpack_from("<I", data, 50)
stride = (width + 3) & ~3
rows = [data[offset + y * stride: offset + y * stride + width] for y in range(abs(height))]
sys.exit(0 if bits == 8 and important == n and max(max(r) for r in rows) < n else 1)
PY
}
for n in 2 3 17 255 256; do
  expect_status 0 "$bin" reduce "$in" "$work/n$n.bmp" --palette octree --dither floyd-steinberg --colors "$n" -v
  shown=$(sed -n 's/.*, \([0-9]*\) colours of a 256-entry table.*/\1/p' "$work/out")
  [ -n "$shown" ] && [ "$shown" -le "$n" ] || fail "--colors $n shows '$shown' colours: $(cat "$work/out")"
  pixels_below "$work/n$n.bmp" "$n" || fail "--colors $n: an index at or past $n, or another table size"
done
expect_status 0 "$bin" reduce "$in" "$work/b8.bmp" --palette octree --dither floyd-steinberg --bits 8
cmp -s "$work/n256.bmp" "$work/b8.bmp" || fail "--colors 256 differs from --bits 8"
expect_status 0 "$bin" reduce "$in" "$work/n16.bmp" --palette octree --dither stucki --colors 16
expect_status 0 "$bin" reduce "$in" "$work/b4.bmp" --palette octree --dither stucki --bits 4
cmp -s "$work/n16.bmp" "$work/b4.bmp" || fail "--colors 16 differs from --bits 4"
cmp -s "$work/n17.bmp" "$work/n16.bmp" && fail "--colors 17 gave the 16-colour file"
# Bad counts, both sizes at once, and a count for another palette are usage errors that name
# the option; nothing is written.
for args in "--colors 1" "--colors 257" "--colors 0" "--colors x" "--colors" "--bits 4 --colors 16" \
            "--colors 16 --bits 8"; do
  # shellcheck disable=SC2086
  expect_status 2 "$bin" reduce "$in" "$work/bad-n.bmp" --palette octree --dither nearest $args
  grep -q -- "--colors" "$work/err" || fail "reduce $args: the message does not name --colors: $(cat "$work/err")"
done
expect_status 2 "$bin" reduce "$in" "$work/bad-n.bmp" --palette cube216 --dither nearest --colors 16
grep -q "octree palette only" "$work/err" || fail "--colors with cube216: $(cat "$work/err")"
[ -e "$work/bad-n.bmp" ] && fail "a refused --colors wrote a file"

# html checks both paths before any office starts: a missing document and an output in a
# missing folder fail (status 1) in one line that names the file and the reason.
expect_status 1 "$bin" html "$work/missing.docx" "$work/out.html"
expect_one_line "quorvane: Could not convert Word Document! (Cannot open file \"$work/missing.docx\". No such file or directory)"
expect_status 1 "$bin" html -v "$in" "$work/no/out.html"
expect_one_line "quorvane: EFCreateError: Could not convert Word Document! (Cannot create file \"$work/no/out.html\". No such file or directory)"
[ -e "$work/out.html" ] && fail "a failed html wrote a file"

# A FIFO is refused at once, as input and as output (timeout turns a wait into status 124),
# and stays a FIFO.
mkfifo "$work/fifo"
expect_status 1 timeout 20 "$bin" color8 "$work/fifo"
grep -q "Not a regular file" "$work/err" || fail "color8 on a FIFO: $(cat "$work/err")"
expect_status 1 timeout 20 "$bin" reduce "$work/fifo" "$work/z.bmp" --palette octree --dither nearest
expect_status 1 timeout 20 "$bin" reduce "$in" "$work/fifo" --palette octree --dither nearest
grep -q "Not a regular file" "$work/err" || fail "reduce onto a FIFO: $(cat "$work/err")"
[ -p "$work/fifo" ] || fail "reduce replaced a FIFO"
[ -e "$work/z.bmp" ] && fail "reduce of a FIFO wrote a file"
# A palette file that is a FIFO or a folder is refused at once, not waited on or taken as empty.
expect_status 1 timeout 20 "$bin" reduce "$in" "$work/p.bmp" --palette custom --dither nearest --palette-file "$work/fifo"
grep -q "not a regular file" "$work/err" || fail "a FIFO as palette file: $(cat "$work/err")"
expect_status 1 "$bin" reduce "$in" "$work/p.bmp" --palette custom --dither nearest --palette-file "$work"
[ -e "$work/p.bmp" ] && fail "a refused palette file wrote a file"

# A read-only bitmap in a folder anyone may write stays as it is (run as an unprivileged user
# when the test runs as root, who may write any file).
mkdir "$work/open" && chmod 0777 "$work" "$work/open"
cp "$in" "$work/open/ro.bmp" && chmod 0444 "$work/open/ro.bmp"
as_user=()
[ "$(id -u)" = 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
expect_status 1 "${as_user[@]}" "$bin" color8 "$work/open/ro.bmp"
grep -q "Cannot create file" "$work/err" || fail "color8 on a read-only file: $(cat "$work/err")"
cmp -s "$in" "$work/open/ro.bmp" || fail "color8 replaced a read-only file"
expect_status 1 "${as_user[@]}" "$bin" reduce "$in" "$work/open/ro.bmp" --palette bw --dither nearest
cmp -s "$in" "$work/open/ro.bmp" || fail "reduce replaced a read-only file"
[ "$(ls -A "$work/open")" = ro.bmp ] || fail "a refused save left files: $(ls -A "$work/open")"

# A link another user put into a shared sticky folder (as /tmp is) is not followed by a save;
# a link of one's own there still is.
if [ "$(id -u)" = 0 ]; then
  mkdir "$work/shared" && chmod 1777 "$work/shared"
  printf 'victim' >"$work/victim"
  "${as_user[@]}" ln -s "$work/victim" "$work/shared/planted.bmp"
  expect_status 1 "$bin" reduce "$in" "$work/shared/planted.bmp" --palette bw --dither nearest
  grep -q "Permission denied" "$work/err" || fail "reduce onto a planted link: $(cat "$work/err")"
  [ "$(cat "$work/victim")" = victim ] || fail "reduce wrote through a planted link"
  ln -s "$work/victim" "$work/shared/own.bmp"
  expect_status 0 "$bin" reduce "$in" "$work/shared/own.bmp" --palette bw --dither nearest
  [ "$(od -An -c -N2 "$work/victim" | tr -d ' ')" = BM ] || fail "reduce did not follow its own link"
fi

if [ "$failures" = 0 ]; then echo "cli ok"; else exit 1; fi
