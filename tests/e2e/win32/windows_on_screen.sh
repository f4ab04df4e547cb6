# Every window of the real program at 96 and 144 dpi, as a picture can show
# it: the popup menu, the settings dialog's five pages, the input and
# message boxes, the open-file dialog, the editor's preview and control
# window and the folder picker are each whole on the screen, every control
# inside its window (or wholly out of sight, where the program parks one),
# and no text of ours is cut by a box too small for it (measured in the
# program, with each control's own font, down to the last line's baseline;
# the system's own dialogs are checked for their place only); after a full
# turn of the pages the dialog looks as it did. Screenshots:
# <dpi>-<window>.png of each, beside what the program said of its windows
# (<dpi>-<window>.txt); scripts/help-pictures.sh makes the help page's
# pictures of them.
source "$(dirname "$0")/common.bash"
source "$E2E_DIR/driver.bash"

OPS_TITLE='クイロブ　設定'
CONTROL='コントロールウィンドウ'
DPI_KEY='HKCU\Control Panel\Desktop'
# The session is shared with the other tests: 96 dpi again however this ends.
with_status() { return "$1"; }
on_exit() {
  local status=$?
  wine_quiet reg add "$DPI_KEY" /v LogPixels /t REG_DWORD /d 96 /f >/dev/null || true
  # cleanup reads the script's status from $?.
  if [ "$status" -eq 0 ]; then cleanup; else with_status "$status" || cleanup; fi
}
trap on_exit EXIT
reg_set 'HKCU\Software\Wine\Fonts\Replacements' 'MS UI Gothic' IPAPGothic
reg_set 'HKCU\Software\Wine\Fonts\Replacements' 'ＭＳ Ｐゴシック' IPAPGothic
# Folders as a user's might be (the help page shows these pictures), and a
# favorite whose path is longer than its list: cut in the middle.
photos="$WINEPREFIX/drive_c/写真"
favorite="$photos/2026年の旅行/北海道と東北をめぐる夏休み/お気に入りの写真.bmp"
mkdir -p "$(dirname "$favorite")"
cp "$FIXTURES/blocks.bmp" "$favorite"

faults=0
# Describes the program's windows as they are now, checks them and keeps a
# screenshot; a fault is counted and the walk goes on, so one run names all.
look() {  # NAME [SYSTEM_DIALOG_TITLE]
  local name="$dpi-$1"
  drive windows >"$SHOTS/$name.txt" || fail "the program did not describe its windows ($name)"
  screenshot "$name"
  /usr/bin/python3 "$E2E_DIR/check_windows.py" "$SHOTS/$name.txt" "$name" "${@:2}" ||
    faults=$((faults + 1))
}

tab_to() {  # N: Ctrl+Tab until tab N is selected
  local tab
  tab="$(drive form-tab | tr -d '\r')"
  while [ "$tab" != "$1" ]; do
    drive form-keys ctrl+tab || fail "Ctrl+Tab could not be pressed"
    tab=$((tab % 5 + 1))
    wait_tab "$tab"
  done
}

for dpi in 96 144; do
  wine_quiet reg add "$DPI_KEY" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null ||
    fail "could not set $dpi dpi"
  reset_registry
  reg_import <<REG
$SETTINGS_KEY	ShowRecent	true
$SETTINGS_KEY	foldername	C:\\写真\\
$SETTINGS_KEY	displayname	写真
$SETTINGS_KEY	Timers_Folder	C:\\写真\\2026年の旅行\\
$SETTINGS_KEY	Timers_FolderName	2026年の旅行
$SETTINGS_KEY	Favrite_count	1
$FAVORITE_KEY	file 1	C:\\写真\\2026年の旅行\\北海道と東北をめぐる夏休み\\お気に入りの写真.bmp
$FAVORITE_KEY	name 1	C:\\写真\\2026年の旅行\\北海道と東北をめぐる夏休み\\お気に入りの写真.bmp
REG
  exe="$(install_exe "$SCRATCH/program-$dpi")"
  start_resident "$exe"
  drive icon 20000 || fail "no notification icon within 20 s at $dpi dpi"

  drive menu-open 壁紙 標準設定 >/dev/null || fail "the popup menu did not open"
  look menu
  for level in 1 2 3; do drive menu-escape || fail "Escape did not close menu level $level"; done
  drive menu-closed 5000 || fail "Escape left a menu open"

  drive menu-choose 設定 || fail "could not choose 設定"
  drive form-wait 10000 || fail "設定 showed no settings dialog"
  # As keys leave it (Ctrl+Shift+Tab turns no page): the keyboard cues then
  # show as they do after the turn it is compared with.
  drive form-keys ctrl+shift+tab || fail "Ctrl+Shift+Tab could not be pressed"
  sync_program
  look page-1
  for page in 2 3 4 5; do
    tab_to "$page"
    sync_program
    look "page-$page"
  done
  tab_to 1
  sync_program
  screenshot "$dpi-page-1-after-turn"
  changed="$(compare -metric AE "$SHOTS/$dpi-page-1.png" "$SHOTS/$dpi-page-1-after-turn.png" \
    null: 2>&1 || true)"
  echo "$dpi dpi: pixels changed by a turn of the pages: $changed"
  [ "$changed" -le 600 ] || fail "$dpi dpi: a turn of the pages left $changed pixels changed"

  drive form-click 参照... || fail "no 参照... button"
  deadline=$((SECONDS + E2E_PATIENCE))
  until [ -n "$(drive browsers | tr -d '\r')" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "参照... opened no folder picker"
    sleep 0.2
  done
  picker="$(drive browsers | tr -d '\r' | cut -f2)"
  look folder-picker "$picker"
  drive dialog-cancel "$picker" || fail "could not cancel the folder picker"

  tab_to 3
  drive form-line 0 || fail "could not choose the favorite"
  drive form-click 編集 || fail "no 編集 button"
  drive dialog-wait お気に入りの編集 10000 || fail "編集 opened no input box"
  look input-box
  drive dialog-cancel お気に入りの編集 || fail "could not cancel the input box"
  drive form-click 削除 || fail "no 削除 button"
  drive dialog-wait 削除の確認 10000 || fail "削除 asked nothing"
  look message-box
  drive dialog-answer 削除の確認 7 || fail "could not answer いいえ"
  drive form-click 追加 || fail "no 追加 button"
  drive dialog-wait お気に入りにする画像を選択 10000 || fail "追加 opened no open-file dialog"
  look open-file お気に入りにする画像を選択
  drive dialog-cancel お気に入りにする画像を選択 || fail "could not cancel the open-file dialog"

  tab_to 5
  drive window-click "$OPS_TITLE" '追加' || fail "no 追加 button on the individual page"
  drive window-wait "$CONTROL" 30000 || fail "no control window within 30 s"
  sync_program
  look editor
  drive window-key "$CONTROL" 27 || fail "could not press Esc"
  drive window-gone "$CONTROL" 20000 || fail "Esc did not close the editor"

  drive form-click ｷｬﾝｾﾙ || fail "no ｷｬﾝｾﾙ button"
  drive form-gone 10000 || fail "ｷｬﾝｾﾙ did not close the dialog"
  drive menu-choose 終了 || fail "could not choose 終了"
  wait_exit "$RESIDENT_PID" 30 || fail "the program did not end after 終了"
done

for font in 'MS UI Gothic' 'ＭＳ Ｐゴシック'; do
  wine_quiet reg delete 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /f >/dev/null || true
done
rm -rf "$photos"
[ "$faults" -eq 0 ] || fail "$faults windows showed faults (listed above)"
