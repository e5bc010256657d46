#!/usr/bin/env bash
# Installs what is needed and runs every test in the builds that matter:
#   1. every target with AddressSanitizer and UndefinedBehaviorSanitizer;
#   2. the Release build, the one users run (its timing differs from the
#      sanitizers' and the optimiser acts on what they let pass);
#   3. while the time budget allows, the threaded core with ThreadSanitizer.
# A build or a test run that fails does not stop the later ones: the script
# ends with the first failure's status after all of them, and says the time
# of each part.
set -uo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

bash scripts/deps.sh || exit

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/velmar-dvr-ccache}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

status=0
times=()
# part <name> <command...>: runs one part, keeps its time and the first failure.
part() {
  local name=$1 began rc
  shift
  began=$(date +%s)
  echo "== ${name}"
  "$@"
  rc=$?
  times+=("$(printf '%-34s %5ds  %s' "$name" $(( $(date +%s) - began )) "$([[ $rc == 0 ]] && echo ok || echo "FAILED ($rc)")")")
  (( rc != 0 && status == 0 )) && status=$rc
  return "$rc"
}

configure_and_build() {  # <dir> <target> <cmake options...>
  local dir=$1 target=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja "$@" && cmake --build "$dir" -j "$jobs" ${target:+--target "$target"}
}

if part "ASan/UBSan build" configure_and_build build/asan "" -DCMAKE_BUILD_TYPE=Debug -DDVR_SANITIZE=ON; then
  part "ASan/UBSan tests" ctest --test-dir build/asan -j "$jobs" --output-on-failure
fi

if part "Release build" configure_and_build build/release "" -DCMAKE_BUILD_TYPE=Release; then
  part "Release tests" ctest --test-dir build/release -j "$jobs" --output-on-failure
fi

# ThreadSanitizer run of the threaded core, skipped when the budget is spent.
budget=${DVR_TSAN_BUDGET_SECONDS:-3600}
elapsed=$(( $(date +%s) - start ))
if (( elapsed < budget )); then
  if part "ThreadSanitizer build" configure_and_build build/tsan dvr_tsan_tests \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDVR_TSAN=ON -DDVR_QT=OFF; then
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
    part "ThreadSanitizer tests" ctest --test-dir build/tsan -j "$jobs" -L tsan --output-on-failure --no-tests=ignore
  fi
else
  times+=("ThreadSanitizer run skipped: ${elapsed}s of the ${budget}s budget already used")
fi

echo "== Times (${jobs} jobs)"
printf '%s\n' "${times[@]}"
echo "total                              $(( $(date +%s) - start ))s"
exit "$status"
