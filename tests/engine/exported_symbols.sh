#!/bin/sh
# The engine library exports exactly its three entry points; everything else is hidden.
set -eu
lib=$1
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TWDBRV]$/ {print $3}' | grep -v '^_' | sort)
expected=$(printf '%s\n' GetUnzEngPrivVersion GetUnzEngVersion UnzEngExec | sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ:"; echo "expected:"; echo "$expected"; echo "actual:"; echo "$actual"
  exit 1
fi
echo "exports ok"
