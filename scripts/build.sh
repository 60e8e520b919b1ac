#!/usr/bin/env bash
# Configures and builds one tree. Usage: scripts/build.sh DIR [cmake options...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
jobs=${QV_JOBS:-$(nproc)}
cmake -S "$top" -B "$dir" -DQV_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
