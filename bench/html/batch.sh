#!/usr/bin/env bash
# The document batch: COUNT small .docx documents (made with pandoc now, each a different short
# report) converted to HTML by one `quorvane html --out-dir DIR DOC...` (one office for the
# whole batch) and by one `soffice --headless --convert-to html --outdir DIR DOC...` on a fresh
# profile, alternating round by round; and, for reference, the old way: one `quorvane html DOC
# OUT.html` a document (an office started and ended for each). Start-up is included everywhere:
# quorvane's office starts on a fresh private profile of its own in every run, and soffice gets a
# new -env:UserInstallation each round (its removal is not timed). Every output is checked to be
# there and not empty, and no office profile of ours may be left behind. Prints the median times
# and the ratios (target: the batch at most 0.5 of soffice's time), and where the time goes: each
# tool run on the first document alone gives its start, and the rest of its batch's time divided
# by COUNT - 1 the cost of each further document.
# TMPDIR is a folder of the run for both tools, so that their profiles and temporary files lie
# on the same file system and quorvane's conversion lock is not shared with other conversions
# on the machine. A quorvane without the batch form (no --out-dir) is timed the old way only.
# Usage: bench/html/batch.sh [ROUNDS [COUNT]] (default 5, 20); QV_BIN and SOFFICE name the
# binaries (default the build's quorvane and the installed office), BENCH_DIR the scratch folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/bench/common.sh"
rounds=${1:-5}
count=${2:-20}
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a positive number, not '$rounds'" >&2; exit 2; }
[[ "$count" =~ ^[1-9][0-9]*$ ]] || { echo "COUNT must be a positive number, not '$count'" >&2; exit 2; }
bench_quorvane "${QV_BIN:-}"
soffice=${SOFFICE:-/usr/lib/libreoffice/program/soffice}
[ -x "$q" ] || { echo "build first: scripts/build.sh build" >&2; exit 1; }
[ -x "$soffice" ] || { echo "the office is not installed" >&2; exit 1; }
command -v pandoc > /dev/null || { echo "pandoc is not installed: the bench purpose of the dependency script installs it" >&2; exit 1; }
py=/usr/bin/python3
[ -x "$py" ] || py=python3
bench_stop_traps
bench_scratch html-batch
mkdir -p "$work/tmp" "$work/docs"
export TMPDIR="$work/tmp"

now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

docs=()
for ((i = 1; i <= count; i++)); do
  name=$(printf 'doc%02d' "$i")
  "$py" "$top/bench/html/make_document.py" "$work/docs/$name.md" --small "$i"
  pandoc "$work/docs/$name.md" -o "$work/docs/$name.docx"
  rm "$work/docs/$name.md"
  docs+=("$work/docs/$name.docx")
done

batch=1
"$q" html --help 2>&1 | grep -q -- '--out-dir' || batch=0

# check DIR WHAT: every document's DIR/<name>.html is there and not empty.
check() {
  local d base
  for d in "${docs[@]}"; do
    base=$(basename "$d" .docx)
    [ -s "$1/$base.html" ] || { echo "$2 left no $base.html (or an empty one) in $1" >&2; exit 1; }
  done
}

# no_leftovers WHAT: quorvane has ended its office and removed its profile.
no_leftovers() {
  local left
  left=$(find "$TMPDIR" -mindepth 1 -maxdepth 1 -name 'qvoffice-*' -type d | head -3)
  [ -z "$left" ] || { echo "$1 left an office profile behind: $left" >&2; exit 1; }
  if pgrep -f -- "$TMPDIR/qvoffice-" > /dev/null; then
    echo "$1 left an office running" >&2
    exit 1
  fi
}

# timed ARRAY COMMAND...: runs the command and appends its time in milliseconds to ARRAY.
timed() {
  local -n times=$1
  shift
  local t0 t1
  t0=$(now)
  "$@"
  t1=$(now)
  times+=($(( (t1 - t0) / 1000000 )))
}

# soffice_run OUTDIR PROFILE DOC...: the office's own conversion on a fresh profile.
soffice_run() {
  local out=$1 profile=$2
  shift 2
  "$soffice" "-env:UserInstallation=file://$profile" --headless --convert-to html \
    --outdir "$out" "$@" > /dev/null 2>&1
}

run_batch() {
  rm -rf "$work/out-batch" "$work/out-first"
  timed t_batch "$q" html -q --out-dir "$work/out-batch" "${docs[@]}"
  check "$work/out-batch" "quorvane html --out-dir"
  no_leftovers "quorvane html --out-dir"
  # The first document alone: the start-up, so that the cost of each further one shows apart.
  timed t_batch1 "$q" html -q --out-dir "$work/out-first" "${docs[0]}"
  no_leftovers "quorvane html --out-dir (one document)"
}

run_soffice() {
  rm -rf "$work/out-soffice" "$work/out-first"
  local profile="$work/profile-$1"
  timed t_soffice soffice_run "$work/out-soffice" "$profile" "${docs[@]}"
  rm -rf "$profile"
  check "$work/out-soffice" "soffice --convert-to html"
  timed t_soffice1 soffice_run "$work/out-first" "$profile" "${docs[0]}"
  rm -rf "$profile"
}

run_loop() {
  rm -rf "$work/out-loop"
  mkdir "$work/out-loop"
  local t0 t1 d
  t0=$(now)
  for d in "${docs[@]}"; do
    "$q" html -q "$d" "$work/out-loop/$(basename "$d" .docx).html"
  done
  t1=$(now)
  t_loop+=($(( (t1 - t0) / 1000000 )))
  check "$work/out-loop" "quorvane html DOC OUT.html"
  no_leftovers "quorvane html DOC OUT.html"
}

t_batch=() t_soffice=() t_loop=() t_batch1=() t_soffice1=()
kinds=(soffice loop)
[ "$batch" = 1 ] && kinds=(batch soffice loop)
echo "$count documents of $(du -ck "${docs[@]}" | tail -1 | cut -f1) KiB .docx in all; $(nproc) cores;" \
  "$(uptime | sed 's/.*load/load/')"
[ "$batch" = 1 ] || echo "this quorvane html has no --out-dir: the batch is not timed (waiting for the batch form)"
for ((r = 1; r <= rounds; r++)); do
  # Each round starts with the next kind, so that none always runs after the same one.
  order=("${kinds[@]:$(( (r - 1) % ${#kinds[@]} ))}" "${kinds[@]:0:$(( (r - 1) % ${#kinds[@]} ))}")
  for k in "${order[@]}"; do
    case $k in
      batch) run_batch ;;
      soffice) run_soffice "$r" ;;
      loop) run_loop ;;
    esac
  done
  line="round $r:"
  [ "$batch" = 1 ] && line+=" quorvane html --out-dir ${t_batch[-1]} ms,"
  echo "$line soffice --convert-to html ${t_soffice[-1]} ms, quorvane html a document ${t_loop[-1]} ms"
done

same=0
if [ "$batch" = 1 ]; then
  for d in "${docs[@]}"; do
    base=$(basename "$d" .docx)
    cmp -s "$work/out-batch/$base.html" "$work/out-soffice/$base.html" && same=$((same + 1))
  done
  echo "$same of $count HTML files of the batch are the same as soffice's"
fi

m_soffice=$(median "${t_soffice[@]}")
m_loop=$(median "${t_loop[@]}")
echo "median of $rounds rounds; $(uptime | sed 's/.*load/load/')"
if [ "$batch" = 1 ]; then
  m_batch=$(median "${t_batch[@]}")
  printf '  %-42s %6d ms\n' "quorvane html --out-dir (one run)" "$m_batch"
fi
printf '  %-42s %6d ms\n' "soffice --convert-to html (one run)" "$m_soffice"
printf '  %-42s %6d ms\n' "quorvane html DOC OUT.html ($count runs)" "$m_loop"
if [ "$batch" = 1 ]; then
  awk -v a="$m_batch" -v b="$m_soffice" \
    'BEGIN {printf "  quorvane batch / soffice: %.2f (at most 0.5 wanted)\n", a / b}'
  awk -v a="$m_loop" -v b="$m_batch" \
    'BEGIN {printf "  a run a document / the batch: %.2f\n", a / b}'
fi
awk -v a="$m_loop" -v b="$m_soffice" \
  'BEGIN {printf "  a run a document / soffice: %.2f\n", a / b}'
# Where the time goes: the start (with the first document), and each document after it.
m_soffice1=$(median "${t_soffice1[@]}")
if [ "$batch" = 1 ] && [ "$count" -gt 1 ]; then
  m_batch1=$(median "${t_batch1[@]}")
  printf '  %-42s %6d ms (soffice %d ms)\n' "start and first document, quorvane" "$m_batch1" "$m_soffice1"
  awk -v a="$m_batch" -v a1="$m_batch1" -v b="$m_soffice" -v b1="$m_soffice1" -v n="$count" \
    'BEGIN {printf "  %-42s %6d ms (soffice %d ms)\n", "each further document, quorvane", (a - a1) / (n - 1), (b - b1) / (n - 1)}'
fi
