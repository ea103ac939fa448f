#!/bin/sh
# Runs a Windows program under Wine in a 32-bit prefix of its own:
#   wine-run.sh PREFIX PROGRAM [ARGUMENT...]
#   wine-run.sh PREFIX --init      (only makes the prefix)
# The exit status is the program's (-1 is 255). The prefix is created on
# first use; a lock beside it keeps parallel test jobs from creating it at
# the same time, and later starts reuse it.
set -eu
[ $# -ge 2 ] || { echo "usage: wine-run.sh PREFIX PROGRAM [ARGUMENT...] | PREFIX --init" >&2; exit 2; }
prefix=$1
shift

export WINEARCH=win32 WINEPREFIX="$prefix" WINEDEBUG=-all
# Console programs only: no Mono or Gecko installers, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY

if [ ! -e "$prefix/.latmesh-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -e "$prefix/.latmesh-ready" ]; then
      # A prefix left half made by an interrupted run is made again.
      rm -rf "$prefix"
      wineboot -i </dev/null >/dev/null 2>&1
      touch "$prefix/.latmesh-ready"
    fi
  ) 9>"$prefix.lock"
fi

[ "$1" = "--init" ] && exit 0
exec wine "$@"
