#!/usr/bin/env bash
# The rotation turned on in the resident's settings dialog (through the
# icon in a real notification area, trayer) goes on through second starts
# that set nothing (no argument, a missing file) and stops for one that
# sets its picture: past the next tick's time temp.bmp is still that picture.
source "$(dirname "$0")/lib.sh"
e2e_run_under_xvfb "$@"
e2e_init "$@"
make_pictures
P=$WORK/pictures
ROT=$WORK/rot
mkdir -p "$ROT" "$(dirname "$SETTINGS")"
# The rotation's list: its *.jpg names, then its *.bmp names.
cp "$P/a.jpg" "$ROT/r1.jpg"
cp "$P/b.bmp" "$ROT/r2.bmp"
printf '[Settings]\nTimers_Folder=%s/\nTimers_FolderName=rot\n' "$ROT" >"$SETTINGS"

start_resident_in_tray

# 設定 from the popup menu (third from its end), then the timer page.
focus_window "$ICON" || fail "the icon did not get the keyboard"
xdotool mousemove --window "$ICON" 8 8 click 3
dialog_window() { xdotool search --onlyvisible --name '^クイロブ　設定$' 2>/dev/null | head -1; }
menu_shown() { [ "$(xdotool search --onlyvisible --pid "$RESIDENT" 2>/dev/null | wc -l)" -ge 2 ]; }
wait_until "$E2E_PATIENCE" menu_shown || fail "the right button opened no menu"
xdotool key Up Up Up Return
wait_until "$E2E_PATIENCE" dialog_window >/dev/null || fail "設定 opened no settings dialog"
DIALOG=$(dialog_window)
focus_window "$DIALOG" || fail "the settings dialog did not get the keyboard"
wait_settled || fail "the screen did not settle with the settings dialog"
capture_screen "$WORK/page-1"
xdotool key ctrl+Tab
wait_changed_from "$WORK/page-1" || fail "Ctrl+Tab turned no page"
wait_settled || fail "the screen did not settle on the timer page"
eval "$(xdotool getwindowgeometry --shell "$DIALOG")"
# Twips to pixels at 96 DPI, from the dialog's client area.
click_at() { click_twips "$1" "$2"; }
capture_screen "$WORK/unticked"
click_at 390 3600  # Chk_04 on picOptions(1)
wait_changed_from "$WORK/unticked" || fail "タイマーを有効にする was not ticked"
if [ -n "${QUILLOBE_E2E_SCREENSHOT:-}" ]; then import -window root "$QUILLOBE_E2E_SCREENSHOT"; fi
click_at 1550 5600  # cmdOK
wait_until "$E2E_PATIENCE" window_gone "$DIALOG" || fail "OK did not close the settings dialog"

# The slider's shortest interval, 10 s: the first tick applies r2.bmp.
current_is() { [ "$(settings_value Settings CurrentFile)" = "$1" ]; }
wait_until "$E2E_PATIENCE" current_is "$ROT/r2.bmp" || fail "the rotation applied no r2.bmp"

# Second starts that set nothing leave it going: the next tick wraps to r1.jpg.
run_second
[ "$SECOND_RC" -eq 0 ] || fail "a second start without argument failed"
run_second "$WORK/none.jpg"
[ "$SECOND_RC" -eq 1 ] || fail "a second start with a missing file ended with $SECOND_RC"
current_is "$ROT/r2.bmp" || fail "a second start that set nothing changed CurrentFile"
wait_until "$E2E_PATIENCE" current_is "$ROT/r1.jpg" || fail "the rotation stopped for a start that set nothing"

# Right after a tick, so the second start is done long before the next one.
run_second "$P/wide.jpg"
stopped_at=$SECONDS
[ "$SECOND_RC" -eq 0 ] || fail "the second instance failed: $(cat "$WORK/second.err")"
djpeg -bmp "$P/wide.jpg" >"$WORK/wide-reference.bmp"
compare same "$TEMP_BMP" "$WORK/wide-reference.bmp" --tolerance 6 || fail "temp.bmp is not wide.jpg"
while [ $((SECONDS - stopped_at)) -lt 13 ]; do sleep 0.2; done
is_running "$RESIDENT" || fail "the first instance ended"
current_is "$P/wide.jpg" || fail "past the next tick CurrentFile is $(settings_value Settings CurrentFile)"
compare same "$TEMP_BMP" "$WORK/wide-reference.bmp" --tolerance 6 ||
  fail "past the next tick temp.bmp is no longer wide.jpg"

kill -TERM "$RESIDENT"
wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "the first instance did not end on SIGTERM"
echo "ok: the rotation went on through second starts that set nothing, and stopped for one that did"
