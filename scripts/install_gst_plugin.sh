#!/usr/bin/env bash
# Installs the MPEG-4 decoder element for the current user: copies the plug-in
# from a build (build/release unless another build folder is given) into the
# user's GStreamer plug-in folder, where players find it by its registration.
# scripts/uninstall_gst_plugin.sh removes it again.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
plugin="$build/suite/VelmarMPEG4Decoder/libgstvelmarmpeg4decoder.so"
dest="${XDG_DATA_HOME:-$HOME/.local/share}/gstreamer-1.0/plugins"

if [[ ! -f "$plugin" ]]; then
  echo "No plug-in at $plugin: build the suite first (scripts/run.sh builds build/release)." >&2
  exit 1
fi
# A sanitizer build needs its run-time loaded first: players cannot load it.
if readelf -d "$plugin" | grep -q 'libasan\|libtsan'; then
  echo "$plugin is a sanitizer build, which players cannot load: install from a release build." >&2
  exit 1
fi
mkdir -p "$dest"
install -m 0644 "$plugin" "$dest/libgstvelmarmpeg4decoder.so.tmp"
mv -f "$dest/libgstvelmarmpeg4decoder.so.tmp" "$dest/libgstvelmarmpeg4decoder.so"
echo "Installed $dest/libgstvelmarmpeg4decoder.so"
