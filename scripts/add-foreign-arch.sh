#!/usr/bin/env bash
# Adds the dpkg architectures named on the command line (for example i386, which the 32-bit
# Windows test runner needs) and refreshes the package lists, once. Holds the same lock as the
# installer, so parallel runs neither race nor repeat the work. Usage: add-foreign-arch.sh ARCH...
set -euo pipefail
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
lock=/tmp/quorvane-apt.lock
if command -v flock >/dev/null 2>&1; then
  exec 9>"$lock"
  flock 9
fi
native=$(dpkg --print-architecture)
added=0
for arch in "$@"; do
  [ "$arch" = "$native" ] && continue
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    $SUDO dpkg --add-architecture "$arch"
    added=1
  fi
done
if [ "$added" = 1 ]; then
  $SUDO apt-get update -qq
fi
