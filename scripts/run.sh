#!/usr/bin/env bash
# Installs what is needed, builds the suite, prepares a demo machine root on the
# simulated hardware and runs the recorder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"

if [[ ! -x build/release/suite/Main/Main ]]; then
  echo "The recorder program is not built yet: nothing to run." >&2
  exit 1
fi
exec bash scripts/demo.sh build/release "$@"
