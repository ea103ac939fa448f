#!/usr/bin/env bash
# Fails when a C++ file of the tree is not as clang-format and the tree's .clang-format make it:
# prints the path of each such file, one a line, and exits with 1; 0, silently, when every file is.
# scripts/format.sh formats them. Usage: scripts/check-format.sh [ROOT]   (ROOT: as for format.sh)
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
. "$(dirname "$0")/format-files.sh"
cd "$root"
unformatted="$(cpp_files | while IFS= read -r file; do
  if ! "$clang_format" --style=file "$file" | cmp -s - "$file"; then printf '%s\n' "$file"; fi
done)"
[ -z "$unformatted" ] && exit 0
printf '%s\n' "$unformatted"
exit 1
