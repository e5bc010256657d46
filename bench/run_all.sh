#!/usr/bin/env bash
# Builds the suite in Release with the benchmarks and runs every benchmark in
# turn; each prints its figures as "name: value (aim)".
#   bash bench/run_all.sh [build folder, default build/release]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDVR_BENCH=ON >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" || exit 1
failed=0
while IFS= read -r bench; do
  echo "== $(basename "$bench")"
  # stdin stays the list: a benchmark's child (ffmpeg reads keys) must not eat it
  "$bench" </dev/null || { echo "$(basename "$bench") failed"; failed=1; }
done < <(find "$build/bench" -type f -name '*_bench' -perm -u+x | sort)
exit $failed
