#!/usr/bin/env bash
# The dependency lists by purpose, through install-deps.sh --list (nothing is installed): a
# library-only set (runtime build) holds the compilers and the codec headers and no test
# framework, cross compiler or Wine; no purpose means all of them; every list is a purpose; an
# unknown purpose is refused; and every script that installs names purposes that exist.
# Usage: install_deps_test.sh SOURCE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
source=$1
deps=$source/scripts/install-deps.sh
list() { "$deps" --list "$@"; }
has() { grep -qx "$2" <<< "$1" || fail "'$2' missing from the list for: $3"; }

lean=$(list runtime build)
for pkg in cmake g++ pkg-config libisal-dev libdeflate-dev libssl-dev libzstd-dev libisal2 \
           libreoffice-writer-nogui; do
  has "$lean" "$pkg" "runtime build"
done
bad=$(grep -E 'wine|mingw|gtest|gmock|googletest|hyperfine|xvfb|pandoc|python3-pil' <<< "$lean" || true)
[ -z "$bad" ] || fail "a library-only install would also get: $bad"
has "$(list windows)" wine windows
has "$(list windows)" g++-mingw-w64-x86-64-posix windows
has "$(list test)" libgtest-dev test
has "$(list bench)" hyperfine bench
[ "$(list)" = "$(list runtime build test windows bench)" ] || fail "no purpose is not all of them"

for file in "$source"/scripts/deps/*.txt; do
  purpose=$(basename "$file" .txt)
  list "$purpose" > /dev/null || fail "scripts/deps/$purpose.txt is no purpose install-deps.sh takes"
done
status=0
out=$(list runtime nonsense 2> /dev/null) || status=$?
[ "$status" = 2 ] && [ -z "$out" ] || fail "an unknown purpose: status $status, listed: $out"

# The callers: every purpose they name is taken.
while IFS= read -r line; do
  args=$(sed -E 's/.*install-deps\.sh"? ?//' <<< "$line")
  # shellcheck disable=SC2086
  list $args > /dev/null || fail "a caller names an unknown purpose: $line"
  echo "caller: $line"
done < <(grep -rhE --exclude=install-deps.sh '^[^#]*scripts/install-deps\.sh' "$source/scripts" "$source/bench")
echo "install-deps ok"
