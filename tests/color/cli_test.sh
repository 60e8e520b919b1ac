#!/usr/bin/env bash
# The colour commands of the quorvane host: exit statuses, quiet success, the empty result that
# writes no file, every palette and dither name, and a custom palette file.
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

cp "$in" "$work/a.bmp"
expect_status 0 "$bin" color8 "$work/a.bmp"
[ -s "$work/out" ] && fail "color8 printed on success"
[ "$(od -An -tu2 -j28 -N2 "$work/a.bmp" | tr -d ' ')" = 8 ] || fail "color8 did not leave 8 bits"
expect_status 1 "$bin" color8 "$work/missing.bmp"
grep -q "EFOpenError" "$work/err" || fail "missing file: no error on stderr"
[ -e "$work/missing.bmp" ] && fail "color8 created a missing file"
printf 'not a bitmap' >"$work/bad.bmp"
expect_status 1 "$bin" color8 "$work/bad.bmp"
[ "$(cat "$work/bad.bmp")" = "not a bitmap" ] || fail "a failed color8 changed the file"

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
expect_status 1 "$bin" reduce "$in" "$work/x.bmp" --palette sepia --dither nearest
expect_status 1 "$bin" reduce "$in" "$work/x.bmp" --palette octree --dither nearest --bits 9
expect_status 1 "$bin" reduce "$in" "$work/x.bmp" --palette octree --dither nearest --bits many
expect_status 1 "$bin" reduce "$in" --palette octree --dither nearest
[ -e "$work/x.bmp" ] && fail "a failed reduce wrote a file"

if [ "$failures" = 0 ]; then echo "cli ok"; else exit 1; fi
