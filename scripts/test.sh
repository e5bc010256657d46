#!/usr/bin/env bash
# Installs what is needed, builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; then, while the time budget
# allows, builds the threaded core with ThreadSanitizer and runs its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

bash scripts/deps.sh

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/velmar-dvr-ccache}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDVR_SANITIZE=ON
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan -j "$jobs" --output-on-failure

# ThreadSanitizer run of the threaded core, skipped when the budget is spent.
budget=${DVR_TSAN_BUDGET_SECONDS:-3000}
elapsed=$(( $(date +%s) - start ))
if (( elapsed < budget )); then
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDVR_TSAN=ON -DDVR_QT=OFF
  cmake --build build/tsan -j "$jobs" --target dvr_tsan_tests
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    ctest --test-dir build/tsan -j "$jobs" -L tsan --output-on-failure --no-tests=ignore
else
  echo "ThreadSanitizer run skipped: ${elapsed}s of the ${budget}s budget already used"
fi
