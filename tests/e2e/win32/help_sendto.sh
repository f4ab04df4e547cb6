# "ヘルプ" from the real popup menu opens helpweb\index.htm beside the
# program with the program the user's .htm pages open in (here a stand-in
# that keeps a copy of the page it was given), without a message; with the
# page gone a message box says so and the program goes on. The SendTo
# shortcut made by the settings dialog's OK: a picture sent through it (the
# shell runs the link's target with the picture's path) applies while the
# resident instance stays; unticked, OK removes it.
# Screenshots: the popup menu with "ヘルプ", the message for a missing page,
# the その他 page with the SendTo box ticked.
source "$(dirname "$0")/common.bash"
source "$E2E_DIR/driver.bash"

reset_registry
reg_import <<REG
$SETTINGS_KEY	Magnify	false
$SETTINGS_KEY	Pos	0
$SETTINGS_KEY	Style	2
REG
exe="$(install_exe "$SCRATCH/program")"
cp -r "$(dirname "$QUILLOBE_EXE_BUILT")/helpweb" "$SCRATCH/program/"
page="$SCRATCH/program/helpweb/index.htm"
[ -s "$page" ] || fail "the build put no helpweb/index.htm beside the program"

# The browser for .htm pages: a copy of the page it is asked to show. The
# test prefix has no .htm class of its own (no Gecko), and Wine reads the
# classes of the machine only.
opened="$SCRATCH/opened.htm"
wine_quiet reg add 'HKLM\Software\Classes\.htm' /ve /d Quillobe.E2EPage /f >/dev/null
wine_quiet reg add 'HKLM\Software\Classes\Quillobe.E2EPage\shell\open\command' /ve \
  /d "C:\\windows\\system32\\cmd.exe /c copy \"%1\" \"$(winpath "$opened")\"" /f >/dev/null

start_resident "$exe"
drive icon "$E2E_MS" || fail "no notification icon within $E2E_PATIENCE s"
drive menu-open >/dev/null || fail "the popup menu did not open"
screenshot popup-menu
drive menu-escape || fail "Escape did not close the popup menu"

drive menu-choose ヘルプ || fail "could not choose ヘルプ"
deadline=$((SECONDS + E2E_PATIENCE))
until [ -s "$opened" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the .htm program was not started on the help page within $E2E_PATIENCE s"
  sleep 0.1
done
cmp -s "$opened" "$page" || fail "the .htm program was given another file than helpweb\\index.htm"
if drive dialog-wait クイロブ 1000 2>/dev/null; then
  screenshot help-unexpected-message
  fail "a message box came up although the help page opened"
fi

# The page gone: nothing can show it, and the user is told.
mv "$SCRATCH/program/helpweb" "$SCRATCH/helpweb-away"
drive menu-choose ヘルプ || fail "could not choose ヘルプ a second time"
drive dialog-wait クイロブ "$E2E_MS" || fail "no message box for a missing help page"
screenshot help-missing
drive dialog-cancel クイロブ || fail "the message box did not close"
sync_program
mv "$SCRATCH/helpweb-away" "$SCRATCH/program/helpweb"

# The SendTo shortcut as a user makes it: その他 in the settings dialog,
# "SendToフォルダに登録する。", OK.
sendto="$(wine_quiet "$PROBE_EXE" sendto-folder | tr -d '\r')"
[ -n "$sendto" ] || fail "no SendTo folder"
link="$sendto\\壁紙にする(画像のみ).lnk"
link_unix="$(wine_quiet winepath -u "$link" | tr -d '\r')"
rm -f "$link_unix"
settings_tab() {  # N: opens the dialog and selects tab N with Ctrl+Tab
  local n=1
  drive menu-choose 設定 || fail "could not choose 設定"
  drive form-wait "$E2E_MS" || fail "設定 showed no settings dialog"
  while [ "$n" -lt "$1" ]; do
    drive form-keys ctrl+tab || fail "Ctrl+Tab could not be pressed"
    n=$((n + 1))
    wait_tab "$n"
  done
}
settings_tab 4
drive form-click SendToフォルダに登録する。 || fail "no SendTo check box"
screenshot settings-sendto-ticked
drive form-click OK || fail "no OK button"
drive form-gone "$E2E_MS" || fail "OK did not close the dialog"
deadline=$((SECONDS + E2E_PATIENCE))
until [ -s "$link_unix" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "OK made no $link"
  sleep 0.1
done

# Send To: the shell runs the link's target with the chosen file's path.
picture="$(winpath "$FIXTURES/photo.jpg")"
wine_quiet "$PROBE_EXE" shell-open "$link" "\"$picture\"" ||
  fail "the program started through the SendTo link did not end within 60 s"
wait_reg "$SETTINGS_KEY" CurrentFile "$picture"
kill -0 "$RESIDENT_PID" 2>/dev/null || fail "the resident instance ended"
check_bitmap same "$SCRATCH/program/temp.bmp" "$FIXTURES/photo.jpg" 6
expect_eq "MainForm windows" "$(wine_quiet "$PROBE_EXE" window-count | tr -d '\r')" 1

# Unticked, OK removes the shortcut again.
settings_tab 4
drive form-click SendToフォルダに登録する。 || fail "no SendTo check box"
drive form-click OK || fail "no OK button"
drive form-gone "$E2E_MS" || fail "OK did not close the dialog"
deadline=$((SECONDS + E2E_PATIENCE))
while [ -e "$link_unix" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "OK with the box unticked left $link"
  sleep 0.1
done

wine_quiet reg delete 'HKLM\Software\Classes\Quillobe.E2EPage' /f >/dev/null 2>&1 || true
wine_quiet reg delete 'HKLM\Software\Classes\.htm' /f >/dev/null 2>&1 || true
stop_resident
echo "help opened the page through its association, a missing page was said, the SendTo shortcut made by the dialog applied a picture and went again"
