#!/usr/bin/env bash
# Installs what the build needs and builds the program: build/release/latmesh/latmesh.
set -euo pipefail
cd "$(dirname "$0")/.."
# dpkg-dev: dpkg-buildflags gives the hardening flags of Debian's own packages.
bash scripts/install-packages.sh g++ cmake ninja-build libgtest-dev python3 dpkg-dev nlohmann-json3-dev libboost-dev
cmake --preset release >/dev/null
cmake --build --preset release --target latmesh
