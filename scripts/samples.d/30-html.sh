#!/usr/bin/env bash
# Html: the sample report (.docx, made by pandoc from report.md) becomes report.html through the
# office. Skipped when the office is not installed.
set -euo pipefail
if [ ! -x /usr/lib/libreoffice/program/soffice.bin ]; then
  echo "html: the office is not installed; skipped"
  exit 0
fi
"$QV_BIN" html "$QV_WORK/html/report.docx" "$QV_WORK/html/report.html"
for needed in '<h1' '<table' '<li' 'Harbour'; do
  grep -q "$needed" "$QV_WORK/html/report.html" || { echo "html: $needed missing from report.html" >&2; exit 1; }
done
echo "html: $QV_WORK/html/report.html ($(wc -c < "$QV_WORK/html/report.html") bytes)"
