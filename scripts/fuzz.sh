#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a
# bounded time on a copy of its seed corpus: fuzz.sh [SECONDS, default 30].
# Fails on any crash, leak or sanitizer report. Prints each target's run count.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
bash scripts/install-packages.sh clang libclang-rt-14-dev cmake ninja-build libgtest-dev nlohmann-json3-dev libboost-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in fuzz_options fuzz_profile fuzz_inputcell fuzz_degree fuzz_cover; do
  mkdir -p "$work/$target"
  cp fuzz/corpus/$target/* "$work/$target/"
  log="$work/$target.log"
  if (cd "$work" && TMPDIR="$work" "$OLDPWD/build/fuzz/fuzz/$target" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work/$target" >"$log" 2>&1); then
    echo "$target: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$log" | tail -1), no faults"
  else
    echo "$target: FAULT"
    tail -40 "$log"
    status=1
  fi
done
exit $status
