# A resident first instance, then a second start with a path: the second
# applies the picture and ends, the first stays until it is closed. A
# rotation turned on in the resident goes on through second starts that
# set nothing (no argument, a missing file), and stops for one that sets
# its picture: past the next tick's time the picture is still there. A
# missing file's reason shows in a message box, there being no console.
# "--next" from a command line moves it on at once and leaves it going.
source "$(dirname "$0")/common.bash"
source "$E2E_DIR/driver.bash"

mkdir -p "$SCRATCH/rot"
cp "$FIXTURES/blocks.jpg" "$SCRATCH/rot/r1.jpg"
cp "$FIXTURES/blocks.bmp" "$SCRATCH/rot/r2.bmp"
rot="$(winpath "$SCRATCH/rot")"

reset_registry
reg_import <<REG
$SETTINGS_KEY	Magnify	false
$SETTINGS_KEY	Save	3
$SETTINGS_KEY	Pos	0
$SETTINGS_KEY	Style	2
$SETTINGS_KEY	Timers_Folder	$rot\\
$SETTINGS_KEY	Timers_FolderName	rot
REG
exe="$(install_exe "$SCRATCH/program")"
picture="$(winpath "$FIXTURES/photo.jpg")"

start_resident "$exe"
drive icon "$E2E_MS" || fail "no notification icon within $E2E_PATIENCE s"

# The rotation on, at the slider's 10 s: the first tick applies r2.bmp.
drive menu-choose 設定 || fail "could not choose 設定"
drive form-wait "$E2E_MS" || fail "設定 showed no settings dialog"
drive form-keys ctrl+tab || fail "Ctrl+Tab could not be pressed"
wait_tab 2
drive form-click タイマーを有効にする || fail "no タイマーを有効にする check box"
drive form-click OK || fail "no OK button"
drive form-gone "$E2E_MS" || fail "OK did not close the dialog"
wait_reg "$SETTINGS_KEY" CurrentFile "$rot\\r2.bmp"

# Second starts that set nothing leave it going: the next tick wraps to r1.jpg.
apply_as_second "$exe"
# Started without a console (as from Send To), the missing file's reason
# shows in a message box, the same line as on stderr.
: >"$SCRATCH/second.log"
"$WINE" "$exe" "$(winpath "$SCRATCH/none.jpg")" </dev/null >>"$SCRATCH/second.log" 2>&1 &
second=$!
drive dialog-wait クイロブ "$E2E_MS" || fail "a second start with a missing file showed no message box"
screenshot second-missing-file
shown="$(drive dialog-text クイロブ | tr -d '\r')"
drive dialog-answer クイロブ 1 || fail "could not press OK in the message box"
wait_exit "$second" 60 || fail "the second instance did not end after its message box"
said="$(sed -n 's/^quillobe: //p' "$SCRATCH/second.log" | tr -d '\r')"
[ -n "$said" ] || fail "the second start gave no reason on stderr"
expect_eq "the message box's reason" "$shown" "$said"
expect_eq "CurrentFile after second starts that set nothing" \
  "$(reg_get "$SETTINGS_KEY" CurrentFile)" "$rot\\r2.bmp"
wait_reg "$SETTINGS_KEY" CurrentFile "$rot\\r1.jpg"

# --next, right after that tick, moves the rotation on at once (well before
# the next tick is due), and the rotation goes on: its next tick wraps to
# r1.jpg again.
ticked_at=$SECONDS
apply_as_second "$exe" --next
wait_reg "$SETTINGS_KEY" CurrentFile "$rot\\r2.bmp"
[ $((SECONDS - ticked_at)) -lt 9 ] || fail "--next did not move the rotation on before its next tick"
wait_reg "$SETTINGS_KEY" CurrentFile "$rot\\r1.jpg"

# Right after a tick, so the second start is done long before the next one.
apply_as_second "$exe" "$picture"
stopped_at=$SECONDS
expect_eq "MainForm windows after the second start" "$(wine_quiet "$PROBE_EXE" window-count | tr -d '\r')" 1
expect_eq CurrentFile "$(reg_get "$SETTINGS_KEY" CurrentFile)" "$picture"
expect_eq TileWallpaper "$(reg_get "$DESKTOP_KEY" TileWallpaper)" 0
expect_eq WallpaperStyle "$(reg_get "$DESKTOP_KEY" WallpaperStyle)" 2
# Save 3: Windows records the working bitmap as the wallpaper.
expect_eq Wallpaper "$(reg_get "$DESKTOP_KEY" Wallpaper)" "$(winpath "$SCRATCH/program/temp.bmp")"
check_bitmap same "$SCRATCH/program/temp.bmp" "$FIXTURES/photo.jpg" 6

# Past the next tick's time the picture stays: the rotation has stopped.
while [ $((SECONDS - stopped_at)) -lt 13 ]; do sleep 0.2; done
sync_program
expect_eq "CurrentFile past the next tick" "$(reg_get "$SETTINGS_KEY" CurrentFile)" "$picture"
check_bitmap same "$SCRATCH/program/temp.bmp" "$FIXTURES/photo.jpg" 6

stop_resident
echo "second instance applied and ended, and stopped the rotation; the first stayed until WM_CLOSE"
