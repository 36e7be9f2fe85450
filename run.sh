#!/usr/bin/env bash
# Installs what is missing, builds and starts kestrix2 on the bundled sample project.
source "$(dirname "$0")/tools/common.sh"
kx_install_missing
kx_build

sample="$KX_BUILD/bin/samples_v4/tutorials.btproj"
args=()
[ -f "$sample" ] && args=(--file "$sample")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. Start it under a virtual one with:"
  echo "  xvfb-run -a -s '-screen 0 1920x1080x24' $0"
  exit 1
fi
exec "$KX_BUILD/bin/kestrix2" "${args[@]}" "$@"
