#!/usr/bin/env bash
# Makes the engine benchmark's archives in DIR once and keeps them: small.zip (/usr/include
# deflated), stored.zip (the same files stored) and, when "large" is among the names given (all
# three by default), large.zip (1000 MiB of text-like data in four files, deflated).
# Usage: bench/engine/make_archives.sh DIR [small] [stored] [large]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
data=$1; shift
[ $# -gt 0 ] && wanted=" $* " || wanted=" small stored large "
mkdir -p "$data"
if [ ! -f "$data/small.zip" ]; then (cd /usr && zip -q -r -y "$data/small.zip" include); fi
if [ ! -f "$data/stored.zip" ]; then (cd /usr && zip -q -0 -r -y "$data/stored.zip" include); fi
if [[ "$wanted" == *" large "* ]] && [ ! -f "$data/large.zip" ]; then
  [ -x "$data/gen_data" ] || g++ -O2 -o "$data/gen_data" "$top/bench/engine/gen_data.cc"
  mkdir -p "$data/large-src"
  for i in 1 2 3 4; do "$data/gen_data" "$data/large-src/part$i.txt" 250 "$i"; done
  (cd "$data/large-src" && zip -q -6 "$data/large.zip" part*.txt)
  rm -rf "$data/large-src"   # the sources go as soon as their zip exists
fi
