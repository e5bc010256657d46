#!/usr/bin/env bash
# Removes the MPEG-4 decoder element that scripts/install_gst_plugin.sh
# installed for the current user.
set -euo pipefail

plugin="${XDG_DATA_HOME:-$HOME/.local/share}/gstreamer-1.0/plugins/libgstvelmarmpeg4decoder.so"
if [[ -e "$plugin" ]]; then
  rm -f "$plugin"
  echo "Removed $plugin"
else
  echo "Not installed: $plugin"
fi
