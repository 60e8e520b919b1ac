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
# The engine's decoding threads under ThreadSanitizer: the suites that run them.
if [ "${QV_SKIP_TSAN:-0}" != 1 ]; then
  tsan_suites="unzeng_parallel_test unzeng_extract_test unzeng_safety_test"
  (cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON >/dev/null &&
   cmake --build build-tsan -j "$jobs" --target $tsan_suites unzeng >/dev/null &&
   cd build-tsan &&
   TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/../tests/tsan.supp" QUORVANE_THREADS=8 \
   ctest --output-on-failure --timeout 900 -R "^unzeng_(parallel|extract|safety)_test$") || status=1
fi
# The Windows build, cross-built for x86_64 and i686 and run under Wine, after the POSIX suites.
if [ "${QV_SKIP_WINDOWS:-0}" != 1 ]; then
  scripts/windows-test.sh || status=1
fi
exit $status
