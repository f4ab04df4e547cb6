#!/usr/bin/env bash
# Runs a command on an Xorg server of several heads side by side, left to
# right, joined by Xinerama (the dummy driver: no hardware), and ends the
# server afterwards; the command's exit status is this script's, 77 where
# no such server can run (it needs root and xserver-xorg-video-dummy).
#   with-xorg-heads.sh "WIDTHxHEIGHT WIDTHxHEIGHT..." COMMAND [ARGS...]
# The server is started as with-xvfb.sh starts its own, on a free display.
set -uo pipefail
heads=$1
shift
if ! command -v Xorg >/dev/null || [ ! -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] ||
  [ "$(id -u)" -ne 0 ]; then
  echo "with-xorg-heads: no Xorg with the dummy driver here (root and xserver-xorg-video-dummy)" >&2
  exit 77
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/quillobe-xorg.XXXXXX") || exit 1
{
  cat <<CONF
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
CONF
  n=0
  for size in $heads; do
    w=${size%x*} h=${size#*x}
    # A mode of the size with blanking that any sync range takes; the clock
    # only has to be plausible to the dummy driver.
    cat <<CONF
Section "Device"
  Identifier "d$n"
  Driver "dummy"
  VideoRam $(((w * h * 4 / 1024) + 4096))
EndSection
Section "Monitor"
  Identifier "m$n"
  HorizSync 1.0-10000.0
  VertRefresh 1.0-1000.0
  Option "ReducedBlanking"
  Modeline "${w}x${h}" $(((w + 160) * (h + 40) * 30 / 1000000)).00 $w $((w + 48)) $((w + 80)) $((w + 160)) $h $((h + 3)) $((h + 8)) $((h + 40))
EndSection
Section "Screen"
  Identifier "s$n"
  Device "d$n"
  Monitor "m$n"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "${w}x${h}"
    Virtual $w $h
  EndSubSection
EndSection
CONF
    n=$((n + 1))
  done
  echo 'Section "ServerLayout"'
  echo '  Identifier "heads"'
  echo '  Screen 0 "s0"'
  for i in $(seq 1 $((n - 1))); do echo "  Screen $i \"s$i\" RightOf \"s$((i - 1))\""; done
  echo '  Option "Xinerama" "on"'
  echo 'EndSection'
} >"$dir/xorg.conf"
mkdir -p "$dir/xorg.conf.d"
trap 'rm -rf "$dir"' EXIT
QUILLOBE_X_SERVER=Xorg "$(dirname "$0")/with-xvfb.sh" \
  "-config $dir/xorg.conf -configdir $dir/xorg.conf.d -noreset -logfile $dir/log" "$@"
