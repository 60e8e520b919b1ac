#!/usr/bin/env bash
# The test command: installs what is missing, then builds and runs every suite twice, once as
# shipped and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# The Windows run's cross compilers and Wine only when it runs.
if [ "${QV_SKIP_WINDOWS:-0}" = 1 ]; then
  scripts/install-deps.sh runtime build test
else
  scripts/install-deps.sh runtime build test windows
fi
jobs=${QV_JOBS:-$(nproc)}
status=0

scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1

if [ "${QV_SKIP_SANITIZE:-0}" != 1 ]; then
  scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON
  (cd build-sanitize &&
   ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j "$jobs" --timeout 900 -LE no-sanitize) || status=1
fi
# The Windows build, cross-built for x86_64 and i686 and run under Wine, after the POSIX suites.
if [ "${QV_SKIP_WINDOWS:-0}" != 1 ]; then
  scripts/windows-test.sh || status=1
fi
exit $status
