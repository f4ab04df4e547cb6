# The notification area starting again under the resident program, as
# after Explorer was ended and started again: it holds none of the icons it
# had and broadcasts "TaskbarCreated"; the program's icon must be back in it
# within 5 s, with its tip, and a right click on it must open the popup menu.
# A second broadcast while the icon is there adds no second one.
# Wine cannot end its explorer.exe and start another under running programs:
# the desktop window outlives the ended one, so a new explorer.exe leaves at
# once and no notification area comes back. The two things a new one does
# are therefore done here, on Wine's own notification area.
source "$(dirname "$0")/common.bash"
source "$E2E_DIR/driver.bash"

reset_registry
exe="$(install_exe "$SCRATCH/program")"
start_resident "$exe"
drive icon "$E2E_MS" || fail "no notification icon within $E2E_PATIENCE s"

drive icon-forget || fail "the notification area held no icon of MainForm"
! drive icon 0 || fail "the icon is still there after the notification area dropped it"
expect_eq "the icons' tips once dropped" "$(drive tips)" ""

drive taskbar-created || fail "could not broadcast TaskbarCreated"
drive icon 5000 || fail "the icon was not back within 5 s of TaskbarCreated"
expect_eq "the icons' tips once back" "$(drive tips)" "クイロブ"

# The icon works: a right click on it opens the popup menu.
right_click_icon クイロブ
drive menu-escape || fail "Escape did not close the popup menu"

drive taskbar-created || fail "could not broadcast TaskbarCreated again"
sync_program
expect_eq "the icons' tips after a second broadcast" "$(drive tips)" "クイロブ"

drive menu-choose 終了 || fail "could not choose 終了"
wait_exit "$RESIDENT_PID" 30 || fail "the program did not end after 終了"
expect_eq "the icons' tips after Exit" "$(drive tips)" ""
echo "the icon came back on TaskbarCreated"
