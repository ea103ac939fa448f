#!/usr/bin/env bash
# Installs what the tests need, builds every configuration and runs every test:
# g++ and clang at -O0 and -O2, the whole native suite under ASan + UBSan, and
# each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh g++ clang libclang-rt-14-dev cmake ninja-build libgtest-dev python3 gdb
for preset in gcc-O0 gcc-O2 clang-O0 clang-O2 asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
echo "== fuzz"
bash scripts/fuzz.sh "${LATMESH_FUZZ_SECONDS:-30}"
