#!/usr/bin/env bash
# Installs what is missing, builds, runs every test and a smoke start of the program.
source "$(dirname "$0")/tools/common.sh"
kx_install_missing
kx_build

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$KX_BUILD" --output-on-failure --no-tests=error --parallel "$(nproc)"

# Smoke start: the real program under a virtual display must show a non-blank window.
shot="$KX_BUILD/smoke.png"
rm -f "$shot"
QT_QPA_PLATFORM=xcb timeout 120 xvfb-run -a -s "-screen 0 1920x1080x24" \
  "$KX_BUILD/bin/kestrix2" --nosplash --screenshot "$shot" --delay 1500
colours=$(convert "$shot" -format '%k' info:)
if [ "${colours:-0}" -lt 2 ]; then
  echo "smoke start: window picture is blank" >&2
  exit 1
fi
echo "smoke start: window shown ($colours colours)"
