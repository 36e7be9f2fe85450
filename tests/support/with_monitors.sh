#!/bin/sh
# Splits the X display into RandR monitors, then runs a command on them:
#   with_monitors.sh NAME:WxH+X+Y[@SCALE]... -- COMMAND [ARGUMENT]...
# The first monitor is the primary one and takes the display's output (so the output's own
# monitor goes); the others have none. A scale becomes the monitor's entry of
# QT_SCREEN_SCALE_FACTORS. The X server must run with -noreset: it forgets the monitors when the
# last client (xrandr) leaves.
set -eu

output=$(xrandr | awk '$2 == "connected" { print $1; exit }')
factors=""
primary="*"
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  name=${1%%:*}
  rest=${1#*:}
  geometry=${rest%%@*}
  # xrandr wants the size in millimetres too: 96 dots per inch, as Xvfb's own.
  area=$(echo "$geometry" | awk -F'[x+]' '{ printf "%d/%dx%d/%d+%d+%d", $1, $1 * 25.4 / 96, $2, $2 * 25.4 / 96, $3, $4 }')
  if [ -n "$primary" ]; then
    xrandr --setmonitor "$primary$name" "$area" "$output" >/dev/null
  else
    xrandr --setmonitor "$name" "$area" none >/dev/null
  fi
  primary=""
  if [ "$rest" != "$geometry" ]; then
    factors="$factors${factors:+;}$name=${rest#*@}"
  fi
  shift
done
[ "$#" -gt 0 ] && shift
[ -n "$factors" ] && export QT_SCREEN_SCALE_FACTORS="$factors"
exec "$@"
