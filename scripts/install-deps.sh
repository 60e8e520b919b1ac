#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the samples and the benchmarks need,
# when it is missing. The lists are scripts/deps/*.txt, one package a line; "#" starts a comment.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(cat "$here"/deps/*.txt | sed 's/#.*//' | awk 'NF {print $1}' | sort -u)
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
