# The folder picker as a user meets it in the real program: 参照... on the
# general page opens it over the settings dialog, on the folder shown there
# (the program's own, just written to by an apply); the dialog stays usable,
# and 参照... again brings the open picker up instead of a second one.
# Cancel changes nothing. Screenshot: the picker over the dialog.
source "$(dirname "$0")/common.bash"
source "$E2E_DIR/driver.bash"

reset_registry
reg_set 'HKCU\Software\Wine\Fonts\Replacements' 'MS UI Gothic' IPAPGothic
exe="$(install_exe "$SCRATCH/program")"
start_resident "$exe"
drive icon 20000 || fail "no notification icon within 20 s"
# temp.bmp written: the program's folder has changed since it was last read.
photo_bmp="$(winpath "$FIXTURES/photo.bmp")"
drive menu-choose 参照... || fail "could not choose 参照..."
drive dialog-wait "$BROWSE_TITLE" 10000 || fail "Browse opened no dialog"
drive dialog-ok "$BROWSE_TITLE" "$photo_bmp" || fail "the dialog did not take the path"
wait_reg "$SETTINGS_KEY" CurrentFile "$photo_bmp"

drive menu-choose 設定 || fail "could not choose 設定"
drive form-wait 10000 || fail "設定 showed no settings dialog"
read -r f_left f_top f_right f_bottom < <(drive form-rect | tr -d '\r')

# The browsers open now, one line each: "<l> <t> <r> <b>\t<title>\t<selected>".
browsers() { drive browsers | tr -d '\r'; }
wait_browser() {  # SELECTED
  local deadline=$((SECONDS + E2E_PATIENCE)) shown=""
  while :; do
    shown="$(browsers)"
    [ "$(cut -f3 <<<"$shown")" = "$1" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || fail "the picker shows '$shown', expected one on '$1'"
    sleep 0.2
  done
}

drive form-click 参照... || fail "no 参照... button"
wait_browser program
shown="$(browsers)"
read -r b_left b_top b_right b_bottom <<<"$(cut -f1 <<<"$shown")"
title="$(cut -f2 <<<"$shown")"
dx=$(((b_left + b_right) / 2 - (f_left + f_right) / 2))
dy=$(((b_top + b_bottom) / 2 - (f_top + f_bottom) / 2))
echo "picker at $b_left,$b_top-$b_right,$b_bottom over the dialog at $f_left,$f_top-$f_right,$f_bottom"
[ "${dx#-}" -le 4 ] && [ "${dy#-}" -le 4 ] || fail "the picker is $dx,$dy off the dialog's centre"
screenshot folder-picker

# The dialog is usable behind it; a second 参照... opens no second picker.
drive form-click 参照... || fail "no 参照... button the second time"
sync_program
expect_eq "pickers after a second 参照..." "$(browsers | wc -l)" 1
expect_eq "dialogs after a second 参照..." "$(drive form-count | tr -d '\r')" 1

drive dialog-cancel "$title" || fail "could not cancel the picker"
deadline=$((SECONDS + E2E_PATIENCE))
while [ -n "$(browsers)" ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "Cancel left the picker open"
  sleep 0.2
done
drive form-click ｷｬﾝｾﾙ || fail "no ｷｬﾝｾﾙ button"
drive form-gone 10000 || fail "ｷｬﾝｾﾙ did not close the dialog"
! reg_get "$SETTINGS_KEY" foldername >/dev/null || fail "a cancelled picker stored a folder"

drive menu-choose 終了 || fail "could not choose 終了"
wait_exit "$RESIDENT_PID" 30 || fail "the program did not end after 終了"
wine_quiet reg delete 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /f >/dev/null || true
