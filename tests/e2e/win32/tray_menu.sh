# The resident program as a user meets it: its icon in the notification area
# with its tip, the popup menu on a right click with every top-level caption,
# Escape and a click elsewhere closing it, Browse cancelled and confirmed, a
# double click, message 515 and "設定を復元" applying the recorded wallpaper
# (each of those applies added to the history), single clicks doing nothing,
# and Exit removing the icon and ending the process.
# Screenshots: the popup menu, the standard-folder submenu, the open-file dialog.
source "$(dirname "$0")/common.bash"
source "$E2E_DIR/driver.bash"

reset_registry
reg_import <<REG
$SETTINGS_KEY	Magnify	false
$SETTINGS_KEY	Pos	1
$SETTINGS_KEY	Style	0
$SETTINGS_KEY	ShowRecent	true
REG
exe="$(install_exe "$SCRATCH/program")"
temp="$SCRATCH/program/temp.bmp"
# Started in the fixtures folder: the open-file dialog opens there, so its
# screenshot shows pictures.
pushd "$FIXTURES" >/dev/null
start_resident "$exe"
popd >/dev/null

drive icon "$E2E_MS" || fail "no notification icon (MainForm, uID 1) within $E2E_PATIENCE s"
expect_eq "the icons' tips" "$(drive tips)" "クイロブ"

# A real right click on the icon: the notification area turns it into the
# callback message 512 with 516.
right_click_icon クイロブ
expect_menu "the popup menu" "$(drive menu-show)" <<'MENU'
s	壁紙
.	参照...
-
.	設定
.	ヘルプ
.	終了
MENU
screenshot popup-menu
drive menu-escape || fail "Escape did not close the popup menu"
drive menu-closed "$E2E_MS" || fail "Escape left a menu open"

expect_menu "壁紙" "$(drive menu-open 壁紙)" <<'MENU'
s	ユーザー指定フォルダ
s	標準設定
s	お気に入り
s	個別設定壁紙
s	最近の壁紙
.	設定を復元
MENU
expect_menu "標準設定" "$(drive menu-open 標準設定)" <<'MENU'
s	マイピクチャ
s	Windowsフォルダ
s	WallPaperフォルダ
MENU
screenshot standard-folders
# A click away from the menu closes all its levels.
xdotool mousemove 1000 740 click 1
drive menu-closed "$E2E_MS" || fail "a click elsewhere left the menu open"

# Browse, cancelled: nothing is applied.
drive menu-choose 参照... || fail "could not choose 参照..."
drive dialog-wait "$BROWSE_TITLE" "$E2E_MS" || fail "Browse opened no dialog titled $BROWSE_TITLE"
expect_eq "the file types" "$(drive dialog-filters "$BROWSE_TITLE")" \
  "$(printf '*\t%s\n \t%s\n \t%s' ' 画像ファイル (*,bmp;*.jpg)' ' jpgファイル (*.jpg)' \
    ' ビットマップ (*.bmp) ')"
screenshot open-file-dialog
drive dialog-cancel "$BROWSE_TITLE" || fail "Cancel did not close the dialog"
sync_program
! reg_get "$SETTINGS_KEY" CurrentFile >/dev/null || fail "a cancelled Browse set CurrentFile"
[ ! -e "$temp" ] || fail "a cancelled Browse wrote temp.bmp"

# Browse with a typed name that names nothing: the dialog says so and
# stays; nothing is applied.
drive menu-choose 参照... || fail "could not choose 参照..."
drive dialog-wait "$BROWSE_TITLE" "$E2E_MS" || fail "Browse opened no dialog"
! drive dialog-ok "$BROWSE_TITLE" "$(winpath "$SCRATCH/none.jpg")" 2>/dev/null ||
  fail "a typed name that names nothing closed the dialog"
screenshot open-file-missing
xdotool key Return  # the dialog's own message, in front
sleep 0.5
drive dialog-cancel "$BROWSE_TITLE" || fail "Cancel did not close the dialog after its message"
sync_program
! reg_get "$SETTINGS_KEY" CurrentFile >/dev/null || fail "a name that names nothing set CurrentFile"

# Browse with a typed path: applied (kind "15").
photo_bmp="$(winpath "$FIXTURES/photo.bmp")"
drive menu-choose 参照... || fail "could not choose 参照..."
drive dialog-wait "$BROWSE_TITLE" "$E2E_MS" || fail "Browse opened no dialog the second time"
drive dialog-ok "$BROWSE_TITLE" "$photo_bmp" || fail "the dialog did not take the typed path"
wait_reg "$SETTINGS_KEY" CurrentFile "$photo_bmp"
check_bitmap same "$temp" "$FIXTURES/photo.bmp" 0

# The recorded wallpaper ("30"): by a double click on the icon, by message
# 515 and by the menu item.
while read -r how fixture maxdiff; do
  reg_set "$DESKTOP_KEY" Wallpaper "$(winpath "$FIXTURES/$fixture")"
  case "$how" in
    double-click) xdotool mousemove "$ICON_X" "$ICON_Y" click --repeat 2 --delay 80 1 ;;
    message-515) drive notify 515 || fail "no MainForm to post 515 to" ;;
    menu) drive menu-choose 壁紙 設定を復元 || fail "could not choose 設定を復元" ;;
  esac
  wait_reg "$SETTINGS_KEY" CurrentFile "$(winpath "$FIXTURES/$fixture")"
  check_bitmap same "$temp" "$FIXTURES/$fixture" "$maxdiff"
done <<'CASES'
double-click blocks.bmp 0
message-515 photo.jpg 6
menu blocks.jpg 6
CASES
# Browse and the restores each added their file to the history, newest first.
expect_eq "the history" "$(recent_files 4)" "$(printf '%s\n' "$(winpath "$FIXTURES/blocks.jpg")" \
  "$(winpath "$FIXTURES/photo.jpg")" "$(winpath "$FIXTURES/blocks.bmp")" "$photo_bmp")"

# Single clicks, button releases and moves do nothing; nor do 設定 (which
# opens the settings dialog) and ヘルプ apply anything.
current="$(reg_get "$SETTINGS_KEY" CurrentFile)"
reg_set "$DESKTOP_KEY" Wallpaper "$photo_bmp"
for n in 512 513 514 517; do drive notify "$n" || fail "no MainForm to post $n to"; done
drive menu-choose 設定 || fail "could not choose 設定"
drive menu-choose ヘルプ || fail "could not choose ヘルプ"
sync_program
expect_eq "CurrentFile after clicks that do nothing" "$(reg_get "$SETTINGS_KEY" CurrentFile)" \
  "$current"

# Exit: the icon goes and the process ends.
drive menu-choose 終了 || fail "could not choose 終了"
wait_exit "$RESIDENT_PID" 30 || fail "the program did not end after 終了"
expect_eq "the icons' tips after Exit" "$(drive tips)" ""
expect_eq "MainForm windows after Exit" "$(wine_quiet "$PROBE_EXE" window-count | tr -d '\r')" 0
