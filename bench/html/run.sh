#!/usr/bin/env bash
# Converts a ten-page .docx (made with pandoc now) to HTML with `quorvane html` and with the
# office's own `soffice --headless --convert-to html` on a fresh profile, as a user's first call
# runs, alternating the two for ROUNDS rounds, and prints the median times and their ratio.
# Start-up is included on both sides. Usage: bench/html/run.sh [ROUNDS] (default 7).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-7}
bin=${QV_BIN:-$top/build/out/quorvane}
soffice=${SOFFICE:-/usr/lib/libreoffice/program/soffice}
[ -x "$bin" ] || { echo "build first: scripts/build.sh build" >&2; exit 1; }
[ -x "$soffice" ] || { echo "the office is not installed" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-html-XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$top/bench/html/make_document.py" "$work/report.md"
pandoc "$work/report.md" -o "$work/report.docx"
echo "document: $(du -k "$work/report.docx" | cut -f1) KiB .docx, $(wc -w < "$work/report.md") words"

now() { date +%s%N; }
ours=()
peer=()
for ((i = 1; i <= rounds; i++)); do
  t0=$(now)
  "$bin" html "$work/report.docx" "$work/ours.html"
  t1=$(now)
  "$soffice" "-env:UserInstallation=file://$work/profile-$i" --headless --convert-to html \
    --outdir "$work/peer" "$work/report.docx" > /dev/null 2>&1
  t2=$(now)
  rm -rf "$work/profile-$i"
  ours+=($(( (t1 - t0) / 1000000 )))
  peer+=($(( (t2 - t1) / 1000000 )))
  echo "round $i: quorvane html ${ours[-1]} ms, soffice --convert-to ${peer[-1]} ms"
done
[ -s "$work/ours.html" ] && [ -s "$work/peer/report.html" ] || { echo "a conversion failed" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m_ours=$(median "${ours[@]}")
m_peer=$(median "${peer[@]}")
echo "median: quorvane html $m_ours ms, soffice --convert-to html $m_peer ms"
awk -v a="$m_peer" -v b="$m_ours" 'BEGIN {printf "ratio: quorvane html is %.2fx as fast as soffice --convert-to html\n", a / b}'
