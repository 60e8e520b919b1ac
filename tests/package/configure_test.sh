#!/usr/bin/env bash
# Configuring the source tree: a lean configuration (-DQV_TESTS=OFF) needs no test framework and
# makes no test, fuzz or benchmark target; a subsystem folder without its CMakeLists.txt stops
# the configuration with a message naming it.
# Usage: configure_test.sh SOURCE WORK
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
source=$1 work=$2
rm -rf "$work"
mkdir -p "$work"

"$cmake" -G "Unix Makefiles" -S "$source" -B "$work/lean" -DQV_TESTS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$work/lean.log" 2>&1 ||
  { cat "$work/lean.log" >&2; fail "the lean configuration failed"; }
targets=$("$cmake" --build "$work/lean" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p')
for wanted in quorvane unzeng quorvane_cli; do
  grep -qx "$wanted" <<< "$targets" || fail "the lean build has no target $wanted"
done
unwanted=$(grep -E '_test$|_tests$|_replay$|_fuzz$|^gtest|^gmock|^fake_engine|harness|^c_host|bench' \
           <<< "$targets" || true)
[ -z "$unwanted" ] || fail "the lean build makes targets it does not need: $unwanted"
echo "lean configuration: $(wc -l <<< "$targets") targets, none for tests"

# A copy of the tree the library builds from, each time without one subsystem's CMakeLists.txt.
for dir in src/zip/archive engine; do
  copy=$work/missing-${dir//\//-}
  mkdir -p "$copy"
  cp -r "$source/CMakeLists.txt" "$source/cmake" "$source/include" "$source/src" "$source/engine" \
        "$source/tools" "$copy"/
  rm "$copy/$dir/CMakeLists.txt"
  if "$cmake" -S "$copy" -B "$copy/build" -DQV_TESTS=OFF > "$copy/configure.log" 2>&1; then
    fail "configured without $dir/CMakeLists.txt"
  fi
  grep -q "subsystem folder $dir has no CMakeLists.txt" "$copy/configure.log" ||
    { cat "$copy/configure.log" >&2; fail "no message names $dir"; }
  echo "without $dir/CMakeLists.txt: configuration stopped, naming it"
done
echo "configure ok"
