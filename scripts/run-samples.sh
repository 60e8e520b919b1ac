#!/usr/bin/env bash
# The main job on the bundled samples: installs what is missing, builds, copies samples/ to
# out/samples and runs each chore there (scripts/samples.d/*.sh, in order). The originals in
# samples/ are never changed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh runtime build test
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
export QV_BIN="$top/build/out/quorvane"
export QV_WORK="$top/out/samples"
rm -rf "$QV_WORK"
mkdir -p "$QV_WORK"
cp -r samples/. "$QV_WORK"/
for step in scripts/samples.d/*.sh; do
  [ -e "$step" ] || continue
  echo "== $(basename "$step" .sh)"
  bash "$step"
done
echo "results in $QV_WORK"
