#!/usr/bin/env bash
# Runs the viewer on the X display it is given (under xvfb-run) as a person
# would: open button, the file dialog's name field, check button, a look at
# the screen, exit button.
# Usage: markscope_drive.sh <Markscope> <picture> <screenshot.png> <exit-code file>
set -uo pipefail
bin=$1 picture=$2 shot=$3 codefile=$4
export QT_QPA_PLATFORM=xcb LANG=C.UTF-8
unset LC_ALL LC_MESSAGES DVR_LANGUAGE_ID
export LSAN_OPTIONS="suppressions=$(dirname "$0")/x11_leaks.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# Waits up to 20 s for a command to succeed.
wait_for() {
  local i
  for ((i = 0; i < 200; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "drive: gave up waiting for: $*" >&2
  return 1
}
window() { xdotool search --name "^$1\$" | head -1; }
shown() { [[ -n $(window "$1") ]]; }
gone() { [[ -z $(window "$1") ]]; }
# Clicks the middle of a 114 x 24 button whose corner is (x, y) in the window.
click() {
  xdotool mousemove --window "$main" $(($1 + 57)) $(($2 + 12))
  sleep 0.2
  xdotool click 1
}

"$bin" &
pid=$!
wait_for shown Markscope || exit 1
main=$(window Markscope)

click 80 628  # open
title=$'\xeb\xb9\x84\xed\x8a\xb8\xeb\xa7\xb5 \xed\x8c\x8c\xec\x9d\xbc \xeb\xb6\x88\xeb\x9f\xac\xec\x98\xa4\xea\xb8\xb0'
wait_for shown "$title" || exit 1
dialog=$(window "$title")
xdotool mousemove --window "$dialog" 20 20
xdotool windowfocus "$dialog"
sleep 0.5
# The name field has the focus when the dialog opens.
xdotool type --delay 15 "$picture"
xdotool key Return
wait_for gone "$title" || exit 1

click 200 628  # check
# The frame is drawn once the check has finished; look until it shows.
has_green() {
  import -window root "$shot" &&
    [[ $(convert "$shot" -fill black +opaque '#00FF00' -format '%[fx:maxima.g]' info:) != 0 ]]
}
wait_for has_green || echo "drive: no green seen" >&2

click 510 628  # exit
for ((i = 0; i < 200; i++)); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
wait "$pid"
echo $? >"$codefile"
