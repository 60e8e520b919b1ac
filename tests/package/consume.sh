#!/usr/bin/env bash
# A consumer project built against the library and run with no library path set:
#   consume.sh find_package SOURCE WORK VERSION PREFIX [DOCUMENT]  (the installed CMake package)
#   consume.sh pkg_config   SOURCE WORK VERSION PREFIX              (pkg-config's flags)
#   consume.sh subdirectory SOURCE WORK VERSION                     (the source tree as a subproject)
# The C compiler is $CC (default cc); the subproject builds with $QV_PACKAGE_JOBS jobs (2).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
mode=$1 source=$2 work=$3 version=$4
shift 4
cc=${CC:-cc}
rm -rf "$work"
mkdir -p "$work"
start=$(date +%s)
case "$mode" in
  find_package)
    prefix=$1
    shift
    "$cmake" -S "$here/find_package" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" > "$work/configure.log"
    "$cmake" --build "$work/build" > "$work/build.log"
    host=$work/build/host
    ;;
  pkg_config)
    prefix=$1
    shift
    export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name quorvane.pc)")
    [ "$(pkg-config --modversion quorvane)" = "$version" ] || fail "pkg-config --modversion"
    echo "pkg-config: $(pkg-config --cflags --libs quorvane)"
    make -s -C "$here/pkg_config" OUT="$work" CC="$cc"
    host=$work/host
    ;;
  subdirectory)
    # Neither the test suites nor a test framework: configuring fails if either is asked for.
    "$cmake" -S "$here/subdirectory" -B "$work/build" -DQUORVANE_SOURCE_DIR="$source" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$work/configure.log"
    grep -qx 'QV_TESTS:BOOL=OFF' "$work/build/CMakeCache.txt" || fail "the subproject's tests are on"
    "$cmake" --build "$work/build" -j "${QV_PACKAGE_JOBS:-2}" > "$work/build.log"
    host=$work/build/host
    ;;
  *) fail "unknown consumer $mode" ;;
esac
echo "$mode: built in $(( $(date +%s) - start )) s"
make_inputs "$work" "$source"
run_host "$host" "$work" "$version" "$@"
