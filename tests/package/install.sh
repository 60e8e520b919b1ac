#!/usr/bin/env bash
# cmake --install of the build tree into a scratch prefix: exactly the expected files (no static
# library, no test program), the library's soname and links, run paths that lead to the private
# folder, a pkg-config file for that prefix, and the installed command working with no library
# path set. The prefix is then used by the consumer tests.
# Usage: install.sh BUILD SOURCE WORK LIBDIR MANDIR CONFIG HAVE_OFFICE VERSION
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=$1 source=$2 work=$3 libdir=$4 mandir=$5 config=$6 office=$7 version=$8
major=${version%%.*}
prefix=$work/prefix
rm -rf "$prefix"
mkdir -p "$work"
"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log"

actual=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
expected=$(expected_files "$libdir" "$mandir" "$config" "$office" "$version")
echo "installed into $prefix:"
echo "$actual"
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "the installed files differ from the expected ones (< expected, > installed)"
fi

lib=$prefix/$libdir
[ "$(readlink "$lib/libquorvane.so")" = "libquorvane.so.$major" ] || fail "libquorvane.so: $(readlink "$lib/libquorvane.so")"
[ "$(readlink "$lib/libquorvane.so.$major")" = "libquorvane.so.$version" ] || fail "libquorvane.so.$major"
soname=$(readelf -d "$lib/libquorvane.so.$version" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libquorvane.so.$major" ] || fail "soname $soname"

# runpath FILE: the run path recorded in FILE.
runpath() { readelf -d "$1" | sed -n 's/.*Library runpath: \[\(.*\)\]/\1/p'; }
[ "$(runpath "$lib/libquorvane.so.$version")" = '$ORIGIN/quorvane' ] ||
  fail "library run path: $(runpath "$lib/libquorvane.so.$version")"
cli_path=$(runpath "$prefix/bin/quorvane")
case "$cli_path" in
  '$ORIGIN/'*) ;;
  *) fail "command run path: $cli_path" ;;
esac
[ "$(cd "$prefix/bin/${cli_path#\$ORIGIN/}" && pwd -P)" = "$(cd "$lib/quorvane" && pwd -P)" ] ||
  fail "the command's run path $cli_path does not lead to $libdir/quorvane"
if grep -qF "$build" <(runpath "$lib/libquorvane.so.$version"; runpath "$prefix/bin/quorvane"); then
  fail "a run path names the build tree"
fi

grep -qx "prefix=$prefix" "$lib/pkgconfig/quorvane.pc" || fail "quorvane.pc: $(head -1 "$lib/pkgconfig/quorvane.pc")"

# The installed command: its version, and an archive through the engine in the private folder.
env -u LD_LIBRARY_PATH "$prefix/bin/quorvane" --version | grep -qF "$version" || fail "quorvane --version"
make_inputs "$work" "$source"
mkdir -p "$work/cli-out"
env -u LD_LIBRARY_PATH "$prefix/bin/quorvane" unzip "$work/tiny.zip" "$work/cli-out" '*.*' < /dev/null
[ "$(cat "$work/cli-out/notes/hello.txt")" = 'hello from the package test' ] || fail "quorvane unzip"
echo "install ok"
