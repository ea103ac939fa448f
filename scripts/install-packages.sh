#!/usr/bin/env bash
# Installs Debian packages that are not yet installed:
#   install-packages.sh [--with-recommends] NAME...
# Runs apt-get update once before the first install. Needs root (or sudo).
set -euo pipefail
recommends="--no-install-recommends"
if [ "${1:-}" = "--with-recommends" ]; then
  recommends="--install-recommends"
  shift
fi
missing=()
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "$recommends" "${missing[@]}"
