#!/usr/bin/env bash
# Installs the Debian packages needed for the purposes named, when they are missing.
# Usage: install-deps.sh [--list] [PURPOSE...]
#   runtime   what the built library, its engine, its office module and the command load
#   build     compiling them
#   test      the test suites, the samples and the package tests
#   windows   the Windows cross build and its runs under Wine
#   bench     the benchmarks and their peers
# Without a purpose: all of them. --list prints the packages, one a line, and installs nothing.
# The lists are scripts/deps/PURPOSE.txt, one package a line; "#" starts a comment.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
purposes_all=(runtime build test windows bench)
list=0
purposes=()
for arg in "$@"; do
  case "$arg" in
    --list) list=1 ;;
    -h|--help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *)
      if [[ " ${purposes_all[*]} " != *" $arg "* ]]; then
        echo "install-deps.sh: unknown purpose '$arg' (one of: ${purposes_all[*]})" >&2
        exit 2
      fi
      purposes+=("$arg") ;;
  esac
done
[ ${#purposes[@]} -eq 0 ] && purposes=("${purposes_all[@]}")
files=()
for purpose in "${purposes[@]}"; do files+=("$here/deps/$purpose.txt"); done
mapfile -t wanted < <(cat "${files[@]}" | sed 's/#.*//' | awk 'NF {print $1}' | LC_ALL=C sort -u)
if [ "$list" = 1 ]; then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi
# Packages named "name:arch" need that architecture known to dpkg before they can be found.
mapfile -t archs < <(printf '%s\n' "${wanted[@]}" | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u)
if [ ${#archs[@]} -gt 0 ]; then
  "$here"/add-foreign-arch.sh "${archs[@]}"
fi
missing=()
for pkg in "${wanted[@]}"; do
  # A package with ":arch" is looked up as it stands.
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
# One installer at a time on this machine: parallel builds may each find something missing.
lock=/tmp/quorvane-apt.lock
if command -v flock >/dev/null 2>&1; then
  exec 9>"$lock"
  flock 9
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
