#!/usr/bin/env bash
# Converts two .docx documents (made with pandoc now) to HTML with `quorvane html` and with the
# office's own `soffice --headless --convert-to html` on a fresh profile, as a user's first call
# runs, alternating the two, and prints the median times and their ratio for each: a report of
# ten pages (ROUNDS rounds) and a long document of PARAGRAPHS plain paragraphs (LONG_ROUNDS
# rounds). Start-up is included on both sides.
# Usage: bench/html/run.sh [ROUNDS [LONG_ROUNDS [PARAGRAPHS]]] (default 7, 3, 100000).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-7}
long_rounds=${2:-3}
paragraphs=${3:-100000}
bin=${QV_BIN:-$top/build/out/quorvane}
soffice=${SOFFICE:-/usr/lib/libreoffice/program/soffice}
[ -x "$bin" ] || { echo "build first: scripts/build.sh build" >&2; exit 1; }
[ -x "$soffice" ] || { echo "the office is not installed" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-html-XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# compare NAME ROUNDS: converts $work/NAME.docx both ways, alternating.
compare() {
  local name=$1 n=$2 i t0 t1 t2
  local ours=() peer=()
  echo "document $name: $(du -k "$work/$name.docx" | cut -f1) KiB .docx, $(wc -w < "$work/$name.md") words"
  for ((i = 1; i <= n; i++)); do
    rm -f "$work/ours-$name.html" "$work/peer/$name.html"
    t0=$(now)
    "$bin" html "$work/$name.docx" "$work/ours-$name.html"
    t1=$(now)
    "$soffice" "-env:UserInstallation=file://$work/profile-$i" --headless --convert-to html \
      --outdir "$work/peer" "$work/$name.docx" > /dev/null 2>&1
    t2=$(now)
    rm -rf "$work/profile-$i"
    ours+=($(( (t1 - t0) / 1000000 )))
    peer+=($(( (t2 - t1) / 1000000 )))
    echo "round $i: quorvane html ${ours[-1]} ms, soffice --convert-to ${peer[-1]} ms"
  done
  [ -s "$work/ours-$name.html" ] && [ -s "$work/peer/$name.html" ] ||
    { echo "a conversion of $name failed" >&2; exit 1; }
  cmp -s "$work/ours-$name.html" "$work/peer/$name.html" &&
    echo "the two HTML files are the same" || echo "the two HTML files differ"
  local m_ours m_peer
  m_ours=$(median "${ours[@]}")
  m_peer=$(median "${peer[@]}")
  echo "median: quorvane html $m_ours ms, soffice --convert-to html $m_peer ms"
  awk -v a="$m_peer" -v b="$m_ours" \
    'BEGIN {printf "ratio: quorvane html is %.2fx as fast as soffice --convert-to html\n", a / b}'
}

/usr/bin/python3 "$top/bench/html/make_document.py" "$work/report.md"
pandoc "$work/report.md" -o "$work/report.docx"
/usr/bin/python3 "$top/bench/html/make_document.py" "$work/long.md" "$paragraphs"
pandoc "$work/long.md" -o "$work/long.docx"

compare report "$rounds"
compare long "$long_rounds"
