#!/usr/bin/env bash
# The first instance stays resident; a second one started with a picture
# applies it and ends. The working bitmap, the root window and the settings
# show the result, for a JPEG, a BMP and a fit to the work area.
source "$(dirname "$0")/lib.sh"
e2e_run_under_xvfb "$@"
e2e_init "$@"
make_pictures
P=$WORK/pictures
DESKTOP=58,110,165

start_resident

# A JPEG, centred on a 1024x768 screen.
run_second "$P/a.jpg"
[ "$SECOND_RC" -eq 0 ] || fail "the second instance failed: $(cat "$WORK/second.err")"
is_running "$RESIDENT" || fail "the first instance ended"
djpeg -bmp "$P/a.jpg" >"$WORK/a-reference.bmp"
compare size "$TEMP_BMP" 321 203 || fail "temp.bmp has the wrong size"
compare same "$TEMP_BMP" "$WORK/a-reference.bmp" --tolerance 6 || fail "temp.bmp is not the JPEG"
xprop -root _XROOTPMAP_ID | grep -q "pixmap id" || fail "no _XROOTPMAP_ID"
import -window root "$WORK/jpeg-shot.png"
compare same "$WORK/jpeg-shot.png" "$TEMP_BMP" --at 351,282 || fail "the screen does not show it"
compare colour "$WORK/jpeg-shot.png" 0,0 "$DESKTOP" || fail "no desktop colour around it"
[ "$(settings_value Settings CurrentFile)" = "$P/a.jpg" ] || fail "CurrentFile is not a.jpg"

# A BMP: pixel for pixel.
run_second "$P/b.bmp"
[ "$SECOND_RC" -eq 0 ] || fail "the second instance failed: $(cat "$WORK/second.err")"
compare same "$TEMP_BMP" "$P/b.bmp" || fail "temp.bmp is not the BMP"
import -window root "$WORK/bmp-shot.png"
compare same "$WORK/bmp-shot.png" "$P/b.bmp" --at 411,317 || fail "the screen does not show the BMP"
[ "$(settings_value Settings CurrentFile)" = "$P/b.bmp" ] || fail "CurrentFile is not b.bmp"

# Magnify: fitted to a work area smaller than the screen, shown tiled.
"$PYTHON" - "$SETTINGS" <<'PY'
import sys
path = sys.argv[1]
lines = open(path, encoding="utf-8").read().split("\n")
lines.insert(lines.index("[Settings]") + 1, "Magnify=true")
open(path, "w", encoding="utf-8").write("\n".join(lines))
PY
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1024, 738"
run_second "$P/wide.jpg"
[ "$SECOND_RC" -eq 0 ] || fail "the second instance failed: $(cat "$WORK/second.err")"
compare size "$TEMP_BMP" 1024 738 || fail "the fitted temp.bmp is not the work area's size"
compare colour "$TEMP_BMP" 5,369 "$DESKTOP" || fail "no margin in the desktop colour"
[ "$(settings_value Desktop TileWallpaper)" = "1" ] || fail "a fit is not shown tiled"
import -window root "$WORK/fit-shot.png"
compare same "$WORK/fit-shot.png" "$TEMP_BMP" --at 0,0 || fail "the screen does not show the fit"

# Several files at once (a file manager's Open With): the first becomes
# the wallpaper and a message box names the others; its OK ends the start.
"$QUILLOBE" "$P/b.bmp" "$P/a.jpg" "$P/none.jpg" >"$WORK/several.out" 2>"$WORK/several.err" &
SEVERAL=$!
E2E_PIDS+=("$SEVERAL")
several_box() { xdotool search --onlyvisible --pid "$SEVERAL" --name '^クイロブ$' 2>/dev/null; }
wait_until "$E2E_PATIENCE" several_box >/dev/null ||
  fail "no message box for the files not applied: $(cat "$WORK/several.err")"
wait_settled || fail "the screen did not settle with the message box"
import -window root "$WORK/several-shot.png"
[ "$(settings_value Settings CurrentFile)" = "$P/b.bmp" ] || fail "the first file was not applied"
focus_window "$(several_box | head -1)"
xdotool key Return
wait_until "$E2E_PATIENCE" has_ended "$SEVERAL" || fail "the start with several files did not end"
wait "$SEVERAL" || fail "the start with several files ended with an error: $(cat "$WORK/several.err")"
is_running "$RESIDENT" || fail "the first instance ended"
mkdir -p "$(dirname "$QUILLOBE")/screenshots"
cp "$WORK/several-shot.png" "$(dirname "$QUILLOBE")/screenshots/several-files.png"

# A second instance without an argument changes nothing and ends.
cp "$TEMP_BMP" "$WORK/before.bmp"
run_second
[ "$SECOND_RC" -eq 0 ] || fail "a second start without argument failed"
cmp -s "$TEMP_BMP" "$WORK/before.bmp" || fail "a start without argument changed temp.bmp"
is_running "$RESIDENT" || fail "the first instance ended"

# This display has no notification area: the resident program said once
# how to reach it, and still runs.
[ "$(grep -c "通知領域（システムトレイ）がない" "$WORK/resident.err")" -eq 1 ] ||
  fail "no tray: not said once on stderr: $(cat "$WORK/resident.err")"

if [ -n "${QUILLOBE_E2E_SCREENSHOT:-}" ]; then cp "$WORK/bmp-shot.png" "$QUILLOBE_E2E_SCREENSHOT"; fi
kill -TERM "$RESIDENT"
wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "the first instance did not end on SIGTERM"
echo "ok: resident instance and command-line applies"
