#!/usr/bin/env bash
# Runs a command on an X server of its own and ends the server after it.
# The server picks a free display number itself (-displayfd), so many tests
# can start their servers at once without two taking the same number.
# The server listens only on this machine's local sockets, and is not reset
# when its last client leaves: a test's short-lived clients (xdotool, import)
# are often the only ones, and a program connecting while such a reset runs
# is dropped ("could not connect to display").
# Usage: xvfb_run.sh [-s "<server arguments>"] <command> [arguments...]
set -uo pipefail
server_args="-screen 0 1024x768x24"
if [[ ${1:-} == -s ]]; then
  server_args=$2
  shift 2
fi
(($# > 0)) || { echo "usage: $0 [-s <server arguments>] <command> ..." >&2; exit 2; }

dir=$(mktemp -d) || exit 2
xvfb=
cleanup() {
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

# shellcheck disable=SC2086  # the server arguments are words on purpose
Xvfb -displayfd 3 -nolisten tcp -noreset $server_args 3>"$dir/display" 2>"$dir/server.log" &
xvfb=$!
# The number is written once the server takes connections.
for ((i = 0; i < 600; i++)); do
  [[ -s $dir/display ]] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
display=$(tr -dc '0-9' <"$dir/display")
if [[ -z $display ]]; then
  echo "xvfb_run: the X server did not start:" >&2
  cat "$dir/server.log" >&2
  exit 2
fi
unset XAUTHORITY
DISPLAY=":$display" "$@"
