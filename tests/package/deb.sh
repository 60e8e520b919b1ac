#!/usr/bin/env bash
# cpack -G DEB in a scratch folder: the package holds exactly the installed files under /usr,
# its pkg-config file names /usr, and its control fields declare what it needs.
# Usage: deb.sh BUILD WORK LIBDIR MANDIR CONFIG HAVE_OFFICE VERSION
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=$1 work=$2 libdir=$3 mandir=$4 config=$5 office=$6 version=$7
rm -rf "$work"
mkdir -p "$work"
start=$(date +%s)
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.log" ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
echo "cpack: $(( $(date +%s) - start )) s"
debs=("$work"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $work"
deb=${debs[0]}
echo "$(basename "$deb"):"
dpkg-deb -c "$deb"

actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | LC_ALL=C sort)
expected=$(expected_files "$libdir" "$mandir" "$config" "$office" "$version")
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "the package's files differ from the expected ones (< expected, > packaged)"
fi

field() { dpkg-deb -f "$deb" "$1"; }
echo "Depends: $(field Depends)"
echo "Recommends: $(field Recommends)"
[ "$(field Package)" = quorvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Section)" ] && [ -n "$(field Description)" ] ||
  fail "Maintainer, Section and Description must be set"
# The C and C++ runtimes and every codec library the engine links, from dpkg-shlibdeps.
# names FIELD: the package names a relation field lists, one a line.
names() { field "$1" | tr ',|' '\n\n' | awk 'NF {print $1}'; }
for needed in libc6 libstdc++6 libisal2 libdeflate0 zlib1g libbz2-1.0 liblzma5 libzstd1 libssl3; do
  names Depends | grep -qxF "$needed" || fail "Depends lacks $needed"
done
names Recommends | grep -qxF libreoffice-writer-nogui || fail "Recommends lacks the office"
# Packages built against the library depend on its soname's package.
shlibs=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./shlibs)
[[ "$shlibs" == "libquorvane ${version%%.*} quorvane "* ]] || fail "shlibs: $shlibs"

# The pkg-config file is written for the package's prefix, not for the staging folder.
dpkg-deb -x "$deb" "$work/root"
pc=$work/root/usr/$libdir/pkgconfig/quorvane.pc
grep -qx 'prefix=/usr' "$pc" || fail "quorvane.pc in the package: $(head -1 "$pc")"
# The binaries are stripped, as Debian ships them.
for f in "$work/root/usr/bin/quorvane" "$work/root/usr/$libdir/libquorvane.so.$version" \
         "$work/root/usr/$libdir/quorvane/libunzeng.so"; do
  if readelf -S "$f" | grep -q '\.debug_info'; then fail "not stripped: ${f#"$work/root"}"; fi
done
echo "deb ok"
