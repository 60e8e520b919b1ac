#!/usr/bin/env bash
# Fetches and unpacks the Debian source packages of the Windows engine's codec libraries, at
# the versions in scripts/windows-sources.txt, into DIR/PACKAGE-VERSION. The sources come
# through apt-get alone, with a private configuration under DIR/apt (deb-src entries for this
# machine's Debian release, lists and cache of its own, the archive's own keyring): the
# machine's apt sources are not changed. A package already unpacked is not fetched again.
# Usage: scripts/windows-sources.sh DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 1 ] || { echo "usage: windows-sources.sh DIR" >&2; exit 2; }
dir=$(mkdir -p "$1" && cd "$1" && pwd)
list=$here/windows-sources.txt
mapfile -t wanted < <(sed 's/#.*//' "$list" | awk 'NF == 2 {print $1 "=" $2}')
missing=()
for pv in "${wanted[@]}"; do
  [ -f "$dir/${pv%%=*}-${pv#*=}/.unpacked" ] || missing+=("$pv")
done
[ ${#missing[@]} -eq 0 ] && exit 0

. /etc/os-release
release=${VERSION_CODENAME:?no Debian release named in /etc/os-release}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || { echo "windows-sources.sh: $keyring is missing (debian-archive-keyring)" >&2; exit 1; }
apt=$dir/apt
mkdir -p "$apt/sources" "$apt/lists/partial" "$apt/cache/archives/partial"
cat >"$apt/sources/debian-src.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $release $release-updates
Components: main
Signed-By: $keyring

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $release-security
Components: main
Signed-By: $keyring
SOURCES
opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt/sources"
      -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=root")
apt-get "${opts[@]}" -qq update
for pv in "${missing[@]}"; do
  name=${pv%%=*} version=${pv#*=}
  work=$dir/.fetch-$name
  rm -rf "$work" "$dir/$name-$version"
  mkdir -p "$work"
  # apt-get checks each file against the signed index; dpkg-source unpacks the package with
  # its Debian patches applied.
  (cd "$work" && apt-get "${opts[@]}" -qq source --download-only "$name=$version")
  dsc=$(ls "$work"/*.dsc)
  dpkg-source --no-check -x "$dsc" "$dir/$name-$version" >/dev/null
  touch "$dir/$name-$version/.unpacked"
  rm -rf "$work"
done
