#!/usr/bin/env bash
# Color8 on copies of the sample bitmaps: each becomes an 8-bit, 256-colour bitmap in place.
set -euo pipefail
: "${QV_BIN:?}" "${QV_WORK:?}"
status=0
for f in "$QV_WORK"/*.bmp; do
  [ -e "$f" ] || continue
  if "$QV_BIN" color8 "$f"; then
    bits=$(od -An -tu2 -j28 -N2 "$f" | tr -d ' ')
    echo "color8 $(basename "$f"): ${bits} bits per pixel"
  else
    echo "color8 $(basename "$f"): failed" >&2
    status=1
  fi
done
exit $status
