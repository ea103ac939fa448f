# The pieces that scripts/format.sh and scripts/check-format.sh share; sourced, not run.
# The clang-format of the version CI installs (Debian's clang-format, version 14): another
# version formats some lines differently, so it is refused rather than used.
clang_format_version=14
clang_format="${CLANG_FORMAT:-}"
if [ -z "$clang_format" ]; then
  if command -v "clang-format-$clang_format_version" >/dev/null 2>&1; then
    clang_format="clang-format-$clang_format_version"
  else
    clang_format=clang-format
  fi
fi
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "$0: $clang_format not found: install Debian's clang-format (scripts/install-packages.sh clang-format)" >&2
  exit 2
fi
found_version="$("$clang_format" --version | sed -n 's/.*clang-format version \([0-9]*\).*/\1/p')"
if [ "$found_version" != "$clang_format_version" ]; then
  echo "$0: $clang_format is version ${found_version:-unknown}, not $clang_format_version as CI installs; set CLANG_FORMAT to a clang-format-$clang_format_version" >&2
  exit 2
fi

# Every C++ file of the tree at $root (.h and .cpp), build folders and hidden folders left out,
# one per line, sorted, relative to $root.
cpp_files() {
  (cd "$root" && find . \( -name build -o -name 'build-*' -o -name '.?*' \) -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print |
    sed 's|^\./||' | LC_ALL=C sort)
}
