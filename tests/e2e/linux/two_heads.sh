#!/usr/bin/env bash
# Two monitors side by side on a real X server of two heads (Xorg's dummy
# driver, Xinerama): 1920x1080 at 0,0 and 1280x1024 at 1920,0. A 2:1
# picture applied with the fit is fitted to each monitor's own work area
# on one root pixmap of the whole 3200x1080 root, with margins above and
# below on each; the root shows every band of it (Xinerama sends a
# shared-memory put's completion once per screen). Skipped (77) where no
# Xorg with the dummy driver can run.
source "$(dirname "$0")/lib.sh"
if [ -z "${QUILLOBE_E2E_UNDER_XORG:-}" ]; then
  export QUILLOBE_E2E_UNDER_XORG=1
  exec "$E2E_DIR/../../with-xorg-heads.sh" "1920x1080 1280x1024" bash "$0" "$@"
fi
e2e_init "$@"
xdpyinfo -ext XINERAMA | grep -q "head #1: 1280x1024 @ 1920,0" || fail "not two heads: $(xdpyinfo -ext XINERAMA)"

make_halves_with_the_fit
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

# GNOME (its real gsettings, on the keyfile backend) spans the same layout
# across both heads, in the light and the dark style, from a file of its own.
export XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=keyfile
run_second "$WORK/pictures/halves.bmp"
[ "$SECOND_RC" -eq 0 ] || fail "GNOME: the second instance failed: $(cat "$WORK/second.err")"
schema=org.gnome.desktop.background
[ "$(gsettings get $schema picture-options)" = "'spanned'" ] ||
  fail "GNOME: two heads are not spanned: $(gsettings get $schema picture-options)"
uri=$(gsettings get $schema picture-uri)
[ "$(gsettings get $schema picture-uri-dark)" = "$uri" ] || fail "GNOME: the dark picture differs"
shown=$("$PYTHON" -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.argv[1].strip("\x27")[7:]))' "$uri")
case "$shown" in
  "$PROGRAM_FOLDER"/temp-[0-9]*.bmp) ;;
  *) fail "GNOME: the picture is $shown, not a file of its own" ;;
esac
cmp -s "$shown" "$TEMP_BMP" || fail "GNOME: $shown is not the layout"
compare size "$shown" 3200 1080 || fail "GNOME: the layout is not the whole root's size"
unset XDG_CURRENT_DESKTOP GSETTINGS_BACKEND

kill -TERM "$RESIDENT"
wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "the first instance did not end on SIGTERM"
echo "ok: each of two heads has the picture fitted to it, on the root and spanned by GNOME"
