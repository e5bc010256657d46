#!/usr/bin/env bash
# Builds the suite in Release with the benchmarks and runs every benchmark in
# turn; each prints its figures as "name: value (aim)". At the end it names
# every benchmark that could not measure (it ended with a non-zero status)
# and every final figure off its aim.
#   bash bench/run_all.sh [build folder, default build/release]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDVR_BENCH=ON >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" || exit 1
failed=()
off=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT
while IFS= read -r bench; do
  name=$(basename "$bench")
  echo "== $name"
  # stdin stays the list: a benchmark's child (ffmpeg reads keys) must not eat it
  "$bench" </dev/null 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "$name failed (status $status)"
    failed+=("$name")
  fi
  while IFS= read -r line; do off+=("$name: $line"); done < <(grep -E '^(off its aim|no judgeable aim): ' "$log")
done < <(find "$build/bench" -type f -name '*_bench' -perm -u+x | sort)
echo "== summary"
if [ ${#failed[@]} -eq 0 ]; then echo "every benchmark measured"; else printf 'could not measure: %s\n' "${failed[@]}"; fi
if [ ${#off[@]} -eq 0 ]; then echo "every figure on its aim"; else printf '%s\n' "${off[@]}"; fi
[ ${#failed[@]} -eq 0 ]
