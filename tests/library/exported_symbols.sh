#!/bin/sh
# The shared library exports exactly the C interface: the three chores and the host extensions.
set -eu
lib=$1
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TW]$/ {print $3}' | sort)
expected=$(printf '%s\n' Color8 Html QuorvaneLastError QuorvaneSetDialogHandler QuorvaneVersion Unzip | sort)
if [ "$actual" != "$expected" ]; then
  echo "exported functions differ:"; echo "expected:"; echo "$expected"; echo "actual:"; echo "$actual"
  exit 1
fi
echo "exports ok"
