#!/usr/bin/env bash
# Two monitors side by side on a real X server of two heads (Xorg's dummy
# driver, Xinerama): 1920x1080 at 0,0 and 1280x1024 at 1920,0. A 2:1
# picture applied with the fit is fitted to each monitor's own work area
# on one root pixmap of the whole 3200x1080 root, with margins above and
# below on each. Skipped (77) where no Xorg with the dummy driver can run.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
command -v Xorg >/dev/null && [ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] &&
  [ "$(id -u)" -eq 0 ] || {
  echo "skipped: Xorg with the dummy driver needs root and xserver-xorg-video-dummy"
  exit 77
}

heads() {  # heads NAME WIDTH HEIGHT MODELINE...: one head's sections
  cat <<CONF
Section "Device"
  Identifier "d$1"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "m$1"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "$2x$3" ${*:4}
EndSection
Section "Screen"
  Identifier "s$1"
  Device "d$1"
  Monitor "m$1"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "$2x$3"
    Virtual $2 $3
  EndSubSection
EndSection
CONF
}
{
  cat <<CONF
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
CONF
  heads 0 1920 1080 148.50 1920 2008 2052 2200 1080 1084 1089 1125
  heads 1 1280 1024 108.00 1280 1328 1440 1688 1024 1025 1028 1066
  cat <<CONF
Section "ServerLayout"
  Identifier "two heads"
  Screen 0 "s0"
  Screen 1 "s1" RightOf "s0"
  Option "Xinerama" "on"
EndSection
CONF
} >"$WORK/xorg.conf"
mkdir -p "$WORK/xorg.conf.d"
# The server picks a free display itself and writes its number once it
# takes connections.
Xorg -displayfd 3 -config "$WORK/xorg.conf" -configdir "$WORK/xorg.conf.d" -noreset \
  -nolisten tcp -logfile "$WORK/xorg.log" 3>"$WORK/display" </dev/null >"$WORK/xorg.out" 2>&1 &
E2E_PIDS+=($!)
display_written() { [ -n "$(tr -dc '0-9' <"$WORK/display")" ] && [ -z "$(tail -c1 "$WORK/display")" ]; }
wait_until "$E2E_PATIENCE" display_written || fail "Xorg did not start: $(tail -5 "$WORK/xorg.log")"
export DISPLAY=":$(tr -dc '0-9' <"$WORK/display")"
xdpyinfo -ext XINERAMA | grep -q "head #1: 1280x1024 @ 1920,0" || fail "not two heads: $(xdpyinfo -ext XINERAMA)"

# Top half red, bottom half blue, 2:1; exact colours, so the pixels of each
# monitor's middle can be compared exactly.
"$PYTHON" - "$WORK/pictures/halves.bmp" <<'PY'
import sys
from PIL import Image
im = Image.new("RGB", (400, 200), (220, 20, 20))
im.paste((20, 20, 220), (0, 100, 400, 200))
im.save(sys.argv[1])
PY
mkdir -p "$(dirname "$SETTINGS")"
printf '[Settings]\nMagnify=true\nNoMargin=false\n' >"$SETTINGS"
# A panel along the bottom of the first monitor.
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 3200, 1050"

start_resident
run_second "$WORK/pictures/halves.bmp"
[ "$SECOND_RC" -eq 0 ] || fail "the second instance failed: $(cat "$WORK/second.err")"
compare size "$TEMP_BMP" 3200 1080 || fail "temp.bmp is not the whole root's size"
[ "$(settings_value Desktop TileWallpaper)" = "1" ] || fail "a fit is not shown tiled"
import -window root "$WORK/two-heads.png"
mkdir -p "$(dirname "$QUILLOBE")/screenshots"
cp "$WORK/two-heads.png" "$(dirname "$QUILLOBE")/screenshots/two-heads.png"
compare same "$WORK/two-heads.png" "$TEMP_BMP" || fail "the root does not show temp.bmp"

DESKTOP=58,110,165 RED=220,20,20 BLUE=20,20,220
# The first monitor's 1920x1050: scale 4.8, the picture in rows 45-1004.
# The second's 1280x1024: scale 3.2, rows 192-831; below 1024 no monitor.
while read -r at colour; do
  for picture in "$TEMP_BMP" "$WORK/two-heads.png"; do
    compare colour "$picture" "$at" "${!colour}" || fail "$(basename "$picture") at $at is not $colour"
  done
done <<'PROBES'
960,44 DESKTOP
960,45 RED
960,1004 BLUE
960,1005 DESKTOP
960,1060 DESKTOP
0,300 RED
1919,800 BLUE
2560,191 DESKTOP
2560,192 RED
2560,831 BLUE
2560,832 DESKTOP
2560,1050 DESKTOP
1920,300 RED
3199,700 BLUE
PROBES
kill -TERM "$RESIDENT"
wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "the first instance did not end on SIGTERM"
echo "ok: each of two heads has the picture fitted to it"
