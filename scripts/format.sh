#!/usr/bin/env bash
# Formats every C++ file of the tree in place with clang-format and the tree's .clang-format.
# Usage: scripts/format.sh [ROOT]   (ROOT: the source tree, by default this script's parent folder)
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
. "$(dirname "$0")/format-files.sh"
cd "$root"
cpp_files | tr '\n' '\0' | xargs -0 -r -P 4 -n 16 "$clang_format" -i --style=file
