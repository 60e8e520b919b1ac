#!/usr/bin/env bash
# The Windows test command: cross-builds Quorvane.dll (and UNZENG.DLL) for x86_64 and i686 with
# mingw-w64 and runs the Windows suites under Wine, each in a private Wine prefix under its
# build directory. Usage: scripts/windows-test.sh [x86_64|i686 ...] (default: both)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh build test windows
jobs=${QV_JOBS:-$(nproc)}
archs=("$@")
[ ${#archs[@]} -eq 0 ] && archs=(x86_64 i686)
status=0
for arch in "${archs[@]}"; do
  case "$arch" in
    x86_64) dir=build-win64 wine=wine ;;
    i686) dir=build-win32 wine=wine ;;
    *) echo "unknown architecture: $arch" >&2; exit 2 ;;
  esac
  echo "== Windows $arch"
  scripts/build.sh "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" -DQV_WINDOWS_PORTABLE_SUITES=ON
  # A private prefix (64-bit, so that it runs both kinds of programs), made once, silently;
  # nothing may ask a person anything, and nothing reaches the user's own home or trash.
  prefix="$top/$dir/wineprefix"
  home="$top/$dir/winehome"
  mkdir -p "$home"
  export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
  if [ ! -f "$prefix/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
  # Each run starts from an empty temporary directory: fixtures of an earlier run stay out.
  rm -rf "$prefix"/drive_c/users/*/Temp/* 2>/dev/null || true
  # Real windows need a display: a private virtual one when xvfb-run is there.
  run=()
  if command -v xvfb-run >/dev/null 2>&1; then run=(xvfb-run -a -s "-screen 0 1280x1024x24"); fi
  (cd "$dir" && "${run[@]}" ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
  wineserver -k 2>/dev/null || true
done
exit $status
