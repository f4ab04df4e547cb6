# The settings dialog as a user meets it in the real program: opened from
# the popup menu's "設定" (a second "設定" only brings it to the front), its
# five pages through Ctrl+Tab (Ctrl+Shift+Tab does nothing), Cancel storing
# nothing, Apply storing the style and a check box, the timed rotation
# turned on at the slider's 10 s (the start-up default of 1 s shows
# clamped) and ticking while the dialog is open, another image from the
# menu stopping it, a favorite added on its page and read back from the
# real menu, Esc, Enter and the close box closing the dialog.
# Screenshots: each of the five pages, the first after a turn round them
# (the same as at first), the favorites page with its new entry.
source "$(dirname "$0")/common.bash"
source "$E2E_DIR/driver.bash"

w() { winpath "$SCRATCH/$1"; }

# The rotation's folder: its *.jpg files, then its *.bmp files.
mkdir -p "$SCRATCH/rot"
cp "$FIXTURES/blocks.jpg" "$SCRATCH/rot/r1.jpg"
cp "$FIXTURES/photo.jpg" "$SCRATCH/rot/r2.jpg"
cp "$FIXTURES/blocks.bmp" "$SCRATCH/rot/r3.bmp"

reset_registry
# The dialog's font, as Windows has it, proportional: Wine would otherwise
# draw it fixed-width and wrap the captions wider than on Windows.
reg_set 'HKCU\Software\Wine\Fonts\Replacements' 'MS UI Gothic' IPAPGothic
reg_import <<REG
$SETTINGS_KEY	Magnify	false
$SETTINGS_KEY	Pos	1
$SETTINGS_KEY	Style	0
$SETTINGS_KEY	ShowRecent	true
$SETTINGS_KEY	Timers_Folder	$(w rot)\\
$SETTINGS_KEY	Timers_FolderName	rot
REG
exe="$(install_exe "$SCRATCH/program")"
temp="$SCRATCH/program/temp.bmp"
start_resident "$exe"
drive icon "$E2E_MS" || fail "no notification icon within $E2E_PATIENCE s"

open_dialog() {
  drive menu-choose 設定 || fail "could not choose 設定"
  drive form-wait "$E2E_MS" || fail "設定 showed no settings dialog"
}

check() {  # CAPTION: 1 when the check box is ticked
  drive form-check "$1" | tr -d '\r'
}

# Opening: tab 1; a second 設定 makes no second dialog.
open_dialog
expect_eq "the tab at opening" "$(drive form-tab | tr -d '\r')" 1
expect_eq "the style shown for Pos 1, Style 0" "$(drive form-style | tr -d '\r')" 1
screenshot page-1-general
drive menu-choose 設定 || fail "could not choose 設定 the second time"
sync_program
expect_eq "dialogs after a second 設定" "$(drive form-count | tr -d '\r')" 1

# The first page as keys leave it (Ctrl+Shift+Tab turns no page), to be
# compared after a turn round them all.
drive form-keys ctrl+shift+tab || fail "Ctrl+Shift+Tab could not be pressed"
sync_program
expect_eq "the tab after Ctrl+Shift+Tab on the first" "$(drive form-tab | tr -d '\r')" 1
screenshot page-1-before-turn

# Every page through Ctrl+Tab; Ctrl+Shift+Tab changes nothing; after the
# last tab the first.
n=1
for page in timer favorites other individual; do
  drive form-keys ctrl+tab || fail "Ctrl+Tab could not be pressed"
  n=$((n + 1))
  wait_tab "$n"
  screenshot "page-$n-$page"
done
drive form-keys ctrl+shift+tab || fail "Ctrl+Shift+Tab could not be pressed"
sync_program
expect_eq "the tab after Ctrl+Shift+Tab" "$(drive form-tab | tr -d '\r')" 5
drive form-keys ctrl+tab || fail "Ctrl+Tab could not be pressed"
wait_tab 1
# Round the pages and back: nothing of another page is left on the first.
sync_program
screenshot page-1-after-turn
changed="$(compare -metric AE "$SHOTS/page-1-before-turn.png" "$SHOTS/page-1-after-turn.png" \
  null: 2>&1 || true)"
echo "pixels changed by a turn of the pages: $changed"
[ "$changed" -le 400 ] || fail "a turn of the pages left $changed pixels changed (at most 400: the focus)"

# Cancel: the changed style and check box are not stored.
drive form-style 2 >/dev/null || fail "could not choose the stretched style"
drive form-click 設定を保存 || fail "no 設定を保存 check box"
sync_program
expect_eq "設定を保存 after a click" "$(check 設定を保存)" 1
drive form-click ｷｬﾝｾﾙ || fail "no ｷｬﾝｾﾙ button"
drive form-gone "$E2E_MS" || fail "ｷｬﾝｾﾙ did not close the dialog"
expect_eq "Style after Cancel" "$(reg_get "$SETTINGS_KEY" Style)" 0
expect_eq "Pos after Cancel" "$(reg_get "$SETTINGS_KEY" Pos)" 1
! reg_get "$SETTINGS_KEY" Save >/dev/null || fail "Cancel stored Save"

# Apply: stored at once, the dialog stays.
open_dialog
expect_eq "the style after reopening" "$(drive form-style | tr -d '\r')" 1
expect_eq "設定を保存 after reopening" "$(check 設定を保存)" 0
drive form-style 2 >/dev/null || fail "could not choose the stretched style"
drive form-click 設定を保存 || fail "no 設定を保存 check box"
drive form-click 適用 || fail "no 適用 button"
wait_reg "$SETTINGS_KEY" Style 2
expect_eq "Pos after Apply" "$(reg_get "$SETTINGS_KEY" Pos)" 0
expect_eq "Save after Apply" "$(reg_get "$SETTINGS_KEY" Save)" 3
expect_eq "dialogs after Apply" "$(drive form-count | tr -d '\r')" 1

# The close box, like Cancel, takes nothing.
drive form-click 設定を保存 || fail "no 設定を保存 check box"
drive form-close || fail "could not press the close box"
drive form-gone "$E2E_MS" || fail "the close box did not close the dialog"
expect_eq "Save after the close box" "$(reg_get "$SETTINGS_KEY" Save)" 3
open_dialog
expect_eq "設定を保存 after the close box" "$(check 設定を保存)" 1

# The rotation: on, at the slider's 10 s; the first tick applies the second
# file, while the dialog is still open.
drive form-keys ctrl+tab || fail "Ctrl+Tab could not be pressed"
wait_tab 2
drive form-click タイマーを有効にする || fail "no タイマーを有効にする check box"
drive form-click 適用 || fail "no 適用 button"
wait_reg "$SETTINGS_KEY" Timers_Interval 10000
wait_reg "$SETTINGS_KEY" CurrentFile "$(w rot)\\r2.jpg"
ticked_at=$SECONDS
check_bitmap same "$temp" "$FIXTURES/photo.jpg" 6
drive form-keys escape || fail "Esc could not be pressed"
drive form-gone "$E2E_MS" || fail "Esc did not close the dialog"

# Another image from the menu stops the rotation: past the next tick's time
# CurrentFile is still that image.
photo_bmp="$(winpath "$FIXTURES/photo.bmp")"
drive menu-choose 参照... || fail "could not choose 参照..."
drive dialog-wait "$BROWSE_TITLE" "$E2E_MS" || fail "Browse opened no dialog"
drive dialog-ok "$BROWSE_TITLE" "$photo_bmp" || fail "the dialog did not take the path"
wait_reg "$SETTINGS_KEY" CurrentFile "$photo_bmp"
while [ $((SECONDS - ticked_at)) -lt 12 ]; do sleep 0.2; done
expect_eq "CurrentFile past the next tick" "$(reg_get "$SETTINGS_KEY" CurrentFile)" "$photo_bmp"

# A favorite added on its page, applied, read from the menu; Enter is OK.
open_dialog
for tab in 2 3; do
  drive form-keys ctrl+tab || fail "Ctrl+Tab could not be pressed"
  wait_tab "$tab"
done
favorite="$(winpath "$FIXTURES/blocks.bmp")"
drive form-click 追加 || fail "no 追加 button"
drive dialog-wait お気に入りにする画像を選択 "$E2E_MS" || fail "追加 opened no open-file dialog"
drive dialog-ok お気に入りにする画像を選択 "$favorite" || fail "the dialog did not take the path"
sync_program
screenshot favorite-added
drive form-click 適用 || fail "no 適用 button"
wait_reg "$SETTINGS_KEY" Favrite_count 1
drive form-keys enter || fail "Enter could not be pressed"
drive form-gone "$E2E_MS" || fail "Enter did not close the dialog"
expect_menu "お気に入り" "$(drive menu-open 壁紙 お気に入り)" <<MENU
.	$favorite
MENU
for level in 1 2 3; do drive menu-escape || fail "Escape did not close menu level $level"; done
drive menu-closed "$E2E_MS" || fail "Escape left a menu open"

drive menu-choose 終了 || fail "could not choose 終了"
wait_exit "$RESIDENT_PID" 30 || fail "the program did not end after 終了"
wine_quiet reg delete 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /f >/dev/null || true
