#!/usr/bin/env bash
# Installs what the tests need, builds every configuration and runs every test:
# g++ and clang at -O0 and -O2, the whole native suite under ASan + UBSan, the
# release build (the program linked statically, the Debian package), each
# fuzz target for a bounded time, and last the 32-bit Windows build, whose
# suite runs under Wine. Usage: bash scripts/test-all.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh g++ clang libclang-rt-14-dev cmake ninja-build libgtest-dev python3 gdb
# The header-only libraries that read the area files of --cover, for both builds.
bash scripts/install-packages.sh nlohmann-json3-dev libboost-dev
# strace shows the e2e tests the calls that put the files on the disk.
bash scripts/install-packages.sh strace
# The one format of the C++ files: scripts/format.sh and scripts/check-format.sh use it.
bash scripts/install-packages.sh clang-format
# The Debian package: its dependencies come from dpkg-shlibdeps, which needs
# file; lintian checks it, hardening-check (devscripts) its program, and
# python3-debian reads its copyright file and its changelog as Debian's tools
# do; git gives a clone's packages the time of its last commit (a tree
# without its history takes a fixed date instead).
bash scripts/install-packages.sh dpkg-dev file lintian devscripts python3-debian git
# python3-markdown-it reads the README and docs/ as CommonMark, so that the
# tests find every link of theirs, in the source and in the packages.
bash scripts/install-packages.sh python3-markdown-it
# The maps: GDAL reads and converts the GeoJSON, librsvg draws the SVG.
bash scripts/install-packages.sh gdal-bin librsvg2-bin
# The Windows build: the MinGW-w64 compiler, and Wine with its 32-bit half
# (Debian's i386 architecture) to run the programs; the native builds also
# run a Windows stand-in compiler under Wine. Wine comes with the
# libraries it recommends, as on the machines the suite was measured on.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture i386; else sudo dpkg --add-architecture i386; fi
fi
bash scripts/install-packages.sh g++-mingw-w64-i686-posix binutils-mingw-w64-i686
bash scripts/install-packages.sh --with-recommends wine wine32:i386
# Wine's server for the Windows tests outlives them by 15 seconds; it ends with this script.
trap 'WINEPREFIX="$PWD/build/windows/wineprefix" wineserver -k >/dev/null 2>&1 || true' EXIT
# Every C++ file is as .clang-format makes it (scripts/format.sh applies it).
echo "== format"
bash scripts/check-format.sh
# Each workflow preset configures, builds and runs ctest for its configuration.
for preset in gcc-O0 gcc-O2 clang-O0 clang-O2 asan release; do
  echo "== $preset"
  cmake --workflow --preset "$preset"
done
echo "== fuzz"
bash scripts/fuzz.sh "${LATMESH_FUZZ_SECONDS:-30}"
echo "== windows"
# Its results must agree with those of the gcc-O2 build above, which the
# windows preset names as LATMESH_NATIVE_PROGRAM; the variable reaches ctest.
LATMESH_PARITY_REQUIRED=1 cmake --workflow --preset windows
