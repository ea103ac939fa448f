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

# Under the lock: make the prefix when it is missing, and start Wine's server
# when none runs. The server ends 15 seconds after its last program, not 3,
# so that it stays up through a test run and no program meets a server that
# is just ending. The first program of a new server starts Wine's own
# services, which live as long as the server and keep the handles they were
# given: that is a program here with none of the caller's, so that no test
# waits for their end. Nothing started here keeps the lock (9>&-).
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -e "$prefix/.latmesh-ready" ]; then
    # A prefix left half made by an interrupted run is made again.
    rm -rf "$prefix"
    if ! wineboot -i </dev/null >"$prefix.log" 2>&1 9>&-; then
      echo "wine-run.sh: wineboot could not make the prefix $prefix:" >&2
      tail -n 20 "$prefix.log" >&2
      exit 1
    fi
    touch "$prefix/.latmesh-ready"
  fi
  if wineserver -p15 </dev/null >/dev/null 2>&1 9>&-; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$prefix.lock"

[ "$1" = "--init" ] && exit 0
exec wine "$@"
