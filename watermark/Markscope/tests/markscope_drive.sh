#!/usr/bin/env bash
# Runs the viewer on the X display it is given (under scripts/xvfb_run.sh) as a person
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
window() { xdotool search --onlyvisible --name "^$1\$" | head -1; }
count() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l; }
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
# Types the picture's name into the dialog's name field (it has the focus
# when the dialog opens) and confirms. On a loaded machine keys can reach the
# dialog before it takes them, and a Return can go to the name completer's
# list when it pops up late, so Return is given again and the name typed
# again, whole, until the dialog goes; a warning about a mistyped name has
# the dialog's own title and is confirmed away first.
open_picture() {
  local attempt i retype=1
  for ((attempt = 0; attempt < 6; attempt++)); do
    if (($(count "$title") > 1)); then
      xdotool key Return
      sleep 0.5
      retype=1
    fi
    dialog=$(window "$title")
    [[ -z $dialog ]] && return 0
    if ((retype || attempt % 2 == 0)); then
      xdotool mousemove --window "$dialog" 20 20
      xdotool windowfocus "$dialog"
      sleep 1
      xdotool key ctrl+a
      xdotool type --delay 30 "$picture"
      sleep 0.5
      retype=0
    fi
    xdotool key Return
    for ((i = 0; i < 50; i++)); do
      (($(count "$title") == 0)) && return 0
      (($(count "$title") > 1)) && break
      sleep 0.1
    done
  done
  echo "drive: the file dialog did not take the name" >&2
  return 1
}
open_picture || exit 1

# The frame is drawn once the check has finished; look until it shows.
has_green() {
  import -window root "$shot" &&
    [[ $(convert "$shot" -fill black +opaque '#00FF00' -format '%[fx:maxima.g]' info:) != 0 ]]
}
# On a loaded machine a click right after the file dialog closes can be lost:
# the check is clicked again while no frame shows (checking twice is harmless).
green=0
for ((attempt = 0; attempt < 3 && !green; attempt++)); do
  click 200 628  # check
  wait_for has_green && green=1
done
((green)) || echo "drive: no green seen" >&2

click 510 628  # exit
for ((i = 0; i < 200; i++)); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
wait "$pid"
echo $? >"$codefile"
