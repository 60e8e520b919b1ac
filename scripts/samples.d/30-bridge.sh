#!/usr/bin/env bash
# Unzip on the bundled archives: a plain archive and a split set (name.z01 ... name.zip).
set -euo pipefail
cd "$QV_WORK/unzip"
for archive in docs.zip split.zip; do
  dest="out-${archive%.zip}"
  rm -rf "$dest"
  mkdir -p "$dest"
  "$QV_BIN" unzip "$archive" "$dest" "*.*" </dev/null
  find "$dest" -type f | sort
done
