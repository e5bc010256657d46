#!/usr/bin/env bash
# Prepares a demo machine root on the simulated board and runs the recorder.
# Usage: scripts/demo.sh <build folder> [seconds]
# With a display the recorder runs until it is closed; without one it runs
# offscreen for the given seconds (default 20), is then asked to end as a
# session end would (SIGTERM), and what it recorded is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
seconds="${2:-${DVR_DEMO_SECONDS:-20}}"
main="$build/suite/Main/Main"
setup_tool="$build/Main/tools/dvr_demo_setup"
summary_tool="$build/Main/tools/dvr_store_summary"
for f in "$main" "$setup_tool" "$summary_tool"; do
  if [[ ! -x "$f" ]]; then
    echo "Missing $f: build the suite first." >&2
    exit 1
  fi
done
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || (( seconds < 1 )); then
  echo "The run time must be a whole number of seconds." >&2
  exit 2
fi

# The demo's own machine root, unless one is given.
case "$build" in
  /*) build_dir="$build" ;;
  *) build_dir="$PWD/$build" ;;
esac
export DVR_ROOT="${DVR_ROOT:-$build_dir/demo-root}"
mkdir -p "$DVR_ROOT"
echo "Machine root: $DVR_ROOT"
# With DVR_SIM_USB_BOX=1 the machine records from the simulated USB capture box.
if [[ "${DVR_SIM_USB_BOX:-}" == 1 ]]; then
  "$setup_tool" --usb-box
else
  "$setup_tool"
fi
# The simulated cameras' sound (and anything else scripted) comes from the
# scenario the setup leaves in the root, unless another one is given.
export DVR_SCENARIO="${DVR_SCENARIO:-$DVR_ROOT/demo-scenario.txt}"
echo "Scenario: $DVR_SCENARIO"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]] && [[ "${QT_QPA_PLATFORM:-}" != offscreen ]]; then
  echo "Running the recorder; end it with its Exit button."
  "$main" || true
else
  export QT_QPA_PLATFORM=offscreen
  echo "No display: running the recorder offscreen for $seconds seconds."
  "$main" &
  pid=$!
  sleep "$seconds"
  kill -TERM "$pid" 2>/dev/null || true
  # The recorder closes its boxes and the server; give it a bounded time.
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "The recorder did not end within 10 seconds; stopping it." >&2
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
  echo "The recorder has ended."
fi

echo
echo "What was recorded:"
"$summary_tool"
