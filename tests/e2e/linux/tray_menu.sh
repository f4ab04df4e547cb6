#!/usr/bin/env bash
# The resident program in a real notification area (trayer, an XEmbed
# tray): its icon docks there, the right button opens the popup menu, the
# keyboard walks it to the user folder's picture, and the desktop shows it.
# 参照... opens the open-file dialog, Esc closes it; a double click restores
# the recorded wallpaper (here: a message that there is none); 設定 opens the settings
# dialog, whose shortcut boxes ticked and applied make the autostart and
# Open With entries and whose individual page opens the editor; 終了 ends
# the program.
# Screenshots of the tray, the menus and the dialog go to screenshots/ beside
# the executable.
source "$(dirname "$0")/lib.sh"
e2e_run_under_xvfb "$@"
e2e_init "$@"
make_pictures
SHOTS=$(dirname "$QUILLOBE")/screenshots${QT_SCALE_FACTOR:+/tray_menu-$QT_SCALE_FACTOR}
mkdir -p "$SHOTS" "$WORK/user" "$(dirname "$SETTINGS")"
cp "$WORK/pictures/b.bmp" "$WORK/user/"
printf '[Settings]\nfoldername=%s/user/\n' "$WORK" >"$SETTINGS"

start_resident_in_tray
grep -q "notification area" "$WORK/resident.err" && fail "a tray is there, yet: $(cat "$WORK/resident.err")"
import -window root "$SHOTS/tray.png"
# The viewable windows of the program other than the icon and MainForm: its
# tip, its open menus (one for each level) or a dialog.
other_windows() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$RESIDENT" 2>/dev/null); do
    [ "$w" != "$ICON" ] && [ "$(xdotool getwindowname "$w" 2>/dev/null)" != MainForm ] && echo "$w"
  done
  return 0
}
other_window() {
  local all
  all=$(other_windows)
  [ -n "$all" ] && echo "${all%%$'\n'*}"
}
no_other_window() { ! other_window >/dev/null; }
windows_open() { [ "$(other_windows | wc -l)" -eq "$1" ]; }
describe_windows() {
  local w
  for w in $(other_windows); do printf '%s "%s" ' "$w" "$(xdotool getwindowname "$w" 2>/dev/null)"; done
}

# Resting on the icon shows its tip; it goes when the pointer leaves.
xdotool mousemove --window "$ICON" 8 8
wait_until "$E2E_PATIENCE" other_window >/dev/null || fail "resting on the icon showed no tip"
wait_settled || fail "the screen did not settle with the tip shown"
import -window root "$SHOTS/tray-tip.png"
xdotool mousemove 300 300
wait_until "$E2E_PATIENCE" no_other_window || fail "the tip stayed after the pointer left"

# With the keyboard on the icon, a key sent once the menu shows reaches it
# (the toolkit hands every key to its open menu), whether or not the menu
# has taken the keyboard yet, and whatever window had it before.
# The pointer comes onto the icon from elsewhere, as a hand brings it:
# after a modal dialog the toolkit may drop a press on a window it has not
# seen the pointer enter.
to_icon() { xdotool mousemove 300 300 mousemove --window "$ICON" 8 8; }
# A right press at the icon soon after the last one, at the same place, is
# the second half of a double click (518, which opens nothing, as on
# Windows), and Qt drops the press. Keys and dialogs go so fast here that
# the next click may come within the double-click time: wait it out.
LAST_RIGHT_PRESS=0
double_click_time_over() { [ $(($(date +%s%N) - LAST_RIGHT_PRESS)) -gt 1000000000 ]; }
open_menu() {
  focus_window "$ICON" || fail "the icon did not get the keyboard"
  wait_until "$E2E_PATIENCE" double_click_time_over
  to_icon
  xdotool click 3
  LAST_RIGHT_PRESS=$(date +%s%N)
  wait_until "$E2E_PATIENCE" windows_open 1 ||
    fail "the right button opened no menu (line ${BASH_LINENO[0]}; other windows: $(describe_windows);" \
      "pointer: $(xdotool getmouselocation 2>&1); icon: $(xdotool getwindowgeometry "$ICON" 2>&1 | tr '\n' ' ');" \
      "focus: $(xdotool getwindowfocus 2>&1); running: $(is_running "$RESIDENT" && echo yes || echo no);" \
      "stderr: $(cat "$WORK/resident.err"))"
}

open_menu
wait_settled || fail "the screen did not settle with the menu open"
import -window root "$SHOTS/menu.png"
# 壁紙 > ユーザー指定フォルダ > b.bmp: each Right opens the next level (the
# keys queue in order, so each waits only for what it shows).
xdotool key Down Right
wait_until "$E2E_PATIENCE" windows_open 2 || fail "Right on 壁紙 opened no submenu"
xdotool key Right
wait_until "$E2E_PATIENCE" windows_open 3 || fail "Right on ユーザー指定フォルダ opened no submenu"
wait_settled || fail "the screen did not settle with the submenus open"
import -window root "$SHOTS/menu-user-folder.png"
xdotool key Return
wait_until "$E2E_PATIENCE" test -s "$TEMP_BMP" || fail "choosing the picture wrote no temp.bmp"
wait_until "$E2E_PATIENCE" sh -c "xprop -root _XROOTPMAP_ID | grep -q 'pixmap id'" || fail "no root pixmap"
# The server repaints the root a moment after the pixmap is named.
desktop_shows_choice() {
  import -window root "$WORK/shot.png" &&
    compare same "$WORK/shot.png" "$WORK/pictures/b.bmp" --at 411,317 >/dev/null 2>&1
}
wait_until "$E2E_PATIENCE" desktop_shows_choice || {
  compare same "$WORK/shot.png" "$WORK/pictures/b.bmp" --at 411,317
  fail "the desktop does not show the chosen picture"
}
[ "$(settings_value Settings CurrentFile)" = "$WORK/user/b.bmp" ] || fail "CurrentFile not recorded"
cp "$WORK/shot.png" "$SHOTS/desktop-after-choice.png"

# 参照... opens the open-file dialog; Esc cancels it and nothing changes.
open_menu
xdotool key Down Down Return
open_file_dialog() { xdotool search --onlyvisible --name '^壁紙にする画像を選択$' 2>/dev/null | head -1; }
wait_until "$E2E_PATIENCE" open_file_dialog >/dev/null || fail "参照... opened no dialog"
OPEN_FILE=$(open_file_dialog)
focus_window "$OPEN_FILE" || fail "the open-file dialog did not get the keyboard"
wait_settled || fail "the screen did not settle with the open-file dialog"
import -window root "$SHOTS/open-file-dialog.png"
xdotool key Escape
wait_until "$E2E_PATIENCE" window_gone "$OPEN_FILE" || fail "Esc did not close the dialog"

# 設定 opens the settings dialog; on its その他 page (Ctrl+Tab turns the
# pages) the two shortcut boxes ticked and 適用 pressed make the autostart
# and Open With entries; OK closes it.
open_menu
xdotool key Up Up Up Return
settings_window() { xdotool search --onlyvisible --name '^クイロブ　設定$' 2>/dev/null | head -1; }
wait_until "$E2E_PATIENCE" settings_window >/dev/null || fail "設定 opened no settings dialog"
DIALOG=$(settings_window)
wait_settled || fail "the screen did not settle with the settings dialog"
import -window root "$SHOTS/settings-general.png"
eval "$(xdotool getwindowgeometry --shell "$DIALOG")"
# Twips to pixels at 96 DPI, from the dialog's client area. Clicks and keys
# reach the program in the order sent; what one does is waited for where it
# is needed.
at() { click_twips "$1" "$2"; }
# tick X Y: a click on a check box, waited for until the box is drawn ticked.
tick() {
  capture_screen "$WORK/before-tick"
  at "$1" "$2"
  wait_changed_from "$WORK/before-tick" || fail "the click at $1,$2 changed nothing on the screen"
}
# 参照... of the user folder opens the folder picker; Esc cancels it.
at 3990 1447  # Btn_01 on picOptions(0) > fraSample1(0)
picker() { xdotool search --onlyvisible --name '^フォルダーの参照$' 2>/dev/null | head -1; }
wait_until "$E2E_PATIENCE" picker >/dev/null || fail "参照... opened no folder picker"
PICKER=$(picker)
focus_window "$PICKER" || fail "the folder picker did not get the keyboard"
wait_settled || fail "the screen did not settle with the folder picker"
import -window root "$SHOTS/folder-picker.png"
xdotool key Escape
wait_until "$E2E_PATIENCE" window_gone "$PICKER" || fail "Esc did not close the folder picker"
focus_window "$DIALOG" || fail "the settings dialog did not get the keyboard back"
capture_screen "$WORK/before-tabs"
xdotool key ctrl+Tab
wait_changed_from "$WORK/before-tabs" || fail "Ctrl+Tab turned no page"
wait_settled || fail "the screen did not settle on the タイマー設定 page"
import -window root "$SHOTS/settings-timer.png"
capture_screen "$WORK/before-tabs"
xdotool key ctrl+Tab ctrl+Tab
wait_changed_from "$WORK/before-tabs" || fail "Ctrl+Tab turned no page"
wait_settled || fail "the screen did not settle on the その他 page"
import -window root "$SHOTS/settings-other.png"
tick 390 1200   # Chk_start on picOptions(3) > fraSample3(0)
tick 390 2400   # Chk_send on picOptions(3) > fraSample3(1)
at 3980 5600    # cmdApply
wait_until "$E2E_PATIENCE" test -f "$XDG_CONFIG_HOME/autostart/quillobe.desktop" ||
  fail "no autostart entry after 適用"
wait_until "$E2E_PATIENCE" test -f "$XDG_DATA_HOME/applications/quillobe-sendto.desktop" ||
  fail "no Open With entry after 適用"
import -window root "$SHOTS/settings-applied.png"
# On the individual page (the fifth), 追加 opens the editor: the canvas over
# the screen and its control window; Esc there discards it.
focus_window "$DIALOG" || fail "the settings dialog did not get the keyboard"
xdotool key ctrl+Tab
at 3757 1477  # BtnInd_add on picOptions(4) > fraSample3(3)
editor() { xdotool search --onlyvisible --name '^コントロールウィンドウ$' 2>/dev/null | head -1; }
wait_until "$E2E_PATIENCE" editor >/dev/null || fail "追加 opened no editor"
focus_window "$(editor)" || fail "the editor's control window did not get the keyboard"
wait_settled || fail "the screen did not settle with the editor"
import -window root "$SHOTS/editor.png"
# There 参照... opens the open-file dialog: a photograph larger than the
# screen, chosen, is held whole with a reduced preview; 時計回りに90度回転
# turns it into rotate.bmp beside the program.
"$PYTHON" - "$WORK/pictures/large.jpg" "$WORK/turned.png" <<'PY'
import sys
from PIL import Image

base = Image.radial_gradient("L").resize((3000, 2000))
Image.merge("RGB", (base, base.transpose(Image.FLIP_TOP_BOTTOM), base.transpose(Image.FLIP_LEFT_RIGHT))).save(sys.argv[1], quality=90)
Image.open(sys.argv[1]).rotate(-90, expand=True).save(sys.argv[2])
PY
CRL=$(editor)
eval "$(xdotool getwindowgeometry --shell "$CRL")"
at 4590 810  # Btn_open
wait_until "$E2E_PATIENCE" open_file_dialog >/dev/null || fail "the editor's 参照... opened no dialog"
OPEN_FILE=$(open_file_dialog)
focus_window "$OPEN_FILE" || fail "the editor's open-file dialog did not get the keyboard"
xdotool type --delay 5 "$WORK/pictures/large.jpg"
xdotool key Return
wait_until "$E2E_PATIENCE" window_gone "$OPEN_FILE" || fail "the editor's open-file dialog stayed"
focus_window "$CRL" || fail "the control window did not get the keyboard back"
at 1390 2050  # Btn_Clockwise on Frame2
wait_until "$E2E_PATIENCE" test -f "$PROGRAM_FOLDER/rotate.bmp" || fail "the turn wrote no rotate.bmp"
wait_settled || fail "the screen did not settle after the turn"
import -window root "$SHOTS/editor-turned.png"
compare same "$PROGRAM_FOLDER/rotate.bmp" "$WORK/turned.png" --tolerance 3 ||
  fail "rotate.bmp is not the photograph turned clockwise"
focus_window "$CRL" || fail "the control window did not get the keyboard"
xdotool key Escape
wait_until "$E2E_PATIENCE" sh -c "[ -z \"\$(xdotool search --onlyvisible --name '^コントロールウィンドウ$')\" ]" ||
  fail "Esc did not close the editor"
# Opened again and closed as a window manager closes a window (Alt+F4): that
# is 変更を破棄する too, so the preview over the screen goes with it.
visible() { xdotool search --onlyvisible --class '.' 2>/dev/null | sort; }
visible >"$WORK/windows-before-editor"
focus_window "$DIALOG" || fail "the settings dialog did not get the keyboard"
eval "$(xdotool getwindowgeometry --shell "$DIALOG")"
at 3757 1477  # BtnInd_add
wait_until "$E2E_PATIENCE" editor >/dev/null || fail "追加 opened no editor the second time"
wait_settled || fail "the screen did not settle with the editor"
visible | comm -13 "$WORK/windows-before-editor" - >"$WORK/editor-windows"
[ "$(wc -l <"$WORK/editor-windows")" -ge 2 ] || fail "the editor showed fewer than two windows"
"$PYTHON" "$E2E_DIR/close_request.py" "$(editor)" || fail "no close request was sent"
editor_gone() { while read -r w; do window_gone "$w" || xwininfo -id "$w" | grep -q IsUnMapped || return 1; done <"$WORK/editor-windows"; }
wait_until "$E2E_PATIENCE" editor_gone || fail "a close request left a window of the editor"
eval "$(xdotool getwindowgeometry --shell "$DIALOG")"
at 1550 5600  # cmdOK
wait_until "$E2E_PATIENCE" window_gone "$DIALOG" || fail "OK did not close the settings dialog"

# A double click restores the recorded wallpaper; none is recorded (Save is
# 0), so a message box with the caption クイロブ says so, and Enter closes it.
to_icon
xdotool click --repeat 2 --delay 80 1
message_box() { xdotool search --onlyvisible --name '^クイロブ$' 2>/dev/null | head -1; }
wait_until "$E2E_PATIENCE" message_box >/dev/null || fail "the double click showed no message"
BOX=$(message_box)
focus_window "$BOX" || fail "the message box did not get the keyboard"
wait_settled || fail "the screen did not settle with the message box"
import -window root "$SHOTS/message-box.png"
xdotool key Return
wait_until "$E2E_PATIENCE" window_gone "$BOX" || fail "Enter did not close the message box"

# 終了 (the last item) ends the program and takes the icon away.
open_menu
xdotool key Up Return
wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "終了 did not end the program"
echo "ok: tray icon, popup menu, a folder picture applied, the open-file dialog, the settings dialog applied, exit"
