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
command -v trayer >/dev/null || fail "trayer is not installed"
make_pictures
SHOTS=$(dirname "$QUILLOBE")/screenshots
mkdir -p "$SHOTS" "$WORK/user" "$(dirname "$SETTINGS")"
cp "$WORK/pictures/b.bmp" "$WORK/user/"
printf '[Settings]\nfoldername=%s/user/\n' "$WORK" >"$SETTINGS"

trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
  --SetDockType true --transparent false --tint 0x808080 >"$WORK/trayer.log" 2>&1 &
E2E_PIDS+=($!)
wait_until 10 xdotool search --class trayer >/dev/null || fail "trayer did not start"

start_resident
# The docked icon: the program's one viewable window besides MainForm.
tray_icon() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$RESIDENT" 2>/dev/null); do
    [ "$(xdotool getwindowname "$w")" = MainForm ] || { echo "$w"; return 0; }
  done
  return 1
}
wait_until 10 tray_icon >/dev/null || fail "no icon in the tray: $(cat "$WORK/resident.err")"
ICON=$(tray_icon)
grep -q "notification area" "$WORK/resident.err" && fail "a tray is there, yet: $(cat "$WORK/resident.err")"
import -window root "$SHOTS/tray.png"
# Resting on the icon shows its tip.
xdotool mousemove --window "$ICON" 8 8
sleep 1.5
import -window root "$SHOTS/tray-tip.png"

# A viewable window of the program other than the icon: an open menu or dialog.
other_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$RESIDENT" 2>/dev/null); do
    [ "$w" != "$ICON" ] && [ "$(xdotool getwindowname "$w")" != MainForm ] && { echo "$w"; return 0; }
  done
  return 1
}
open_menu() {
  xdotool mousemove --window "$ICON" 8 8 click 3
  wait_until 10 other_window >/dev/null || fail "the right button opened no menu"
  sleep 0.3
}

open_menu
import -window root "$SHOTS/menu.png"
# 壁紙 > ユーザー指定フォルダ > b.bmp
for key in Down Right Right; do
  xdotool key "$key"
  sleep 0.3
done
import -window root "$SHOTS/menu-user-folder.png"
xdotool key Return
wait_until 10 test -s "$TEMP_BMP" || fail "choosing the picture wrote no temp.bmp"
wait_until 10 sh -c "xprop -root _XROOTPMAP_ID | grep -q 'pixmap id'" || fail "no root pixmap"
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
wait_until 10 sh -c "xdotool search --onlyvisible --name '^壁紙にする画像を選択$' >/dev/null" ||
  fail "参照... opened no dialog"
sleep 0.5
import -window root "$SHOTS/open-file-dialog.png"
xdotool key Escape
wait_until 10 sh -c "! xdotool search --onlyvisible --name '^壁紙にする画像を選択$' >/dev/null" ||
  fail "Esc did not close the dialog"

# 設定 opens the settings dialog; on its その他 page (Ctrl+Tab turns the
# pages) the two shortcut boxes ticked and 適用 pressed make the autostart
# and Open With entries; OK closes it.
open_menu
xdotool key Up Up Up Return
settings_window() { xdotool search --onlyvisible --name '^クイロブ　設定$' 2>/dev/null | head -1; }
wait_until 10 settings_window >/dev/null || fail "設定 opened no settings dialog"
DIALOG=$(settings_window)
sleep 0.5
import -window root "$SHOTS/settings-general.png"
eval "$(xdotool getwindowgeometry --shell "$DIALOG")"
# Twips to pixels at 96 DPI, from the dialog's client area.
at() { xdotool mousemove $((X + $1 / 15)) $((Y + $2 / 15)) click 1; sleep 0.3; }
# 参照... of the user folder opens the folder picker; Esc cancels it.
at 3990 1447  # Btn_01 on picOptions(0) > fraSample1(0)
picker() { xdotool search --onlyvisible --name '^フォルダーの参照$' 2>/dev/null | head -1; }
wait_until 10 picker >/dev/null || fail "参照... opened no folder picker"
sleep 0.5
import -window root "$SHOTS/folder-picker.png"
xdotool windowfocus "$(picker)" 2>/dev/null || true
xdotool key Escape
wait_until 10 sh -c "[ -z \"\$(xdotool search --onlyvisible --name '^フォルダーの参照$')\" ]" ||
  fail "Esc did not close the folder picker"
xdotool windowfocus "$DIALOG" 2>/dev/null || true
sleep 0.5
for _ in 1 2 3; do
  xdotool key ctrl+Tab
  sleep 0.2
done
import -window root "$SHOTS/settings-other.png"
at 390 1200   # Chk_start on picOptions(3) > fraSample3(0)
at 390 2400   # Chk_send on picOptions(3) > fraSample3(1)
at 3980 5600  # cmdApply
wait_until 10 test -f "$XDG_CONFIG_HOME/autostart/quillobe.desktop" ||
  fail "no autostart entry after 適用"
wait_until 10 test -f "$XDG_DATA_HOME/applications/quillobe-sendto.desktop" ||
  fail "no Open With entry after 適用"
import -window root "$SHOTS/settings-applied.png"
# On the individual page (the fifth), 追加 opens the editor: the canvas over
# the screen and its control window; Esc there discards it.
xdotool windowfocus "$DIALOG" 2>/dev/null || true
sleep 0.3
xdotool key ctrl+Tab
sleep 0.3
at 3757 1477  # BtnInd_add on picOptions(4) > fraSample3(3)
editor() { xdotool search --onlyvisible --name '^コントロールウィンドウ$' 2>/dev/null | head -1; }
wait_until 10 editor >/dev/null || fail "追加 opened no editor"
sleep 0.5
import -window root "$SHOTS/editor.png"
xdotool windowfocus "$(editor)" 2>/dev/null || true
sleep 0.3
xdotool key Escape
wait_until 10 sh -c "[ -z \"\$(xdotool search --onlyvisible --name '^コントロールウィンドウ$')\" ]" ||
  fail "Esc did not close the editor"
at 1550 5600  # cmdOK
wait_until 10 sh -c "[ -z \"\$(xdotool search --onlyvisible --name '^クイロブ　設定$')\" ]" ||
  fail "OK did not close the settings dialog"

# A double click restores the recorded wallpaper; none is recorded (Save is
# 0), so a message box with the caption クイロブ says so, and Enter closes it.
xdotool mousemove --window "$ICON" 8 8 click --repeat 2 --delay 80 1
message_box() { xdotool search --onlyvisible --name '^クイロブ$' 2>/dev/null | head -1; }
wait_until 10 message_box >/dev/null || fail "the double click showed no message"
sleep 0.3
import -window root "$SHOTS/message-box.png"
xdotool windowfocus "$(message_box)" 2>/dev/null || true
xdotool key Return
wait_until 10 sh -c "[ -z \"\$(xdotool search --onlyvisible --name '^クイロブ$')\" ]" ||
  fail "Enter did not close the message box"

# 終了 (the last item) ends the program and takes the icon away.
open_menu
xdotool key Up Return
wait_until 10 has_ended "$RESIDENT" || fail "終了 did not end the program"
echo "ok: tray icon, popup menu, a folder picture applied, the open-file dialog, the settings dialog applied, exit"
