# The individual wallpaper editor in the real program: opened with "追加"
# on the settings dialog's individual page, a source chosen through the
# real open-file dialog, turned clockwise, fitted without margins and
# centred, named and saved with Enter; then the bitmap individual\no1.bmp
# (the work area's size, the turned picture, the thin margin the rounded fit
# leaves in the desktop colour), rotate.bmp, individuals.ini, the new line
# on the individual page and the new entry chosen from the real popup menu.
# A second opening is left with Esc and changes nothing. Screenshots: the
# editor as opened, before and after the turn, after the fit.
source "$(dirname "$0")/common.bash"
source "$E2E_DIR/driver.bash"

CONTROL='コントロールウィンドウ'
NAME='回した写真'
program="$SCRATCH/program"
exe="$(install_exe "$program")"
source_bmp="$SCRATCH/source.bmp"
cp "$FIXTURES/photo.bmp" "$source_bmp"
reset_registry
# Japanese fonts for the dialog's and the step labels' faces on the screenshots.
reg_set 'HKCU\Software\Wine\Fonts\Replacements' 'MS UI Gothic' IPAPGothic
reg_set 'HKCU\Software\Wine\Fonts\Replacements' 'ＭＳ Ｐゴシック' IPAPGothic
start_resident "$exe"
drive icon "$E2E_MS" || fail "no notification icon within $E2E_PATIENCE s"

OPS_TITLE='クイロブ　設定'

# The settings dialog's individual page (its fifth tab), then "追加".
open_editor() {
  drive menu-choose 設定 || fail "could not choose 設定"
  drive form-wait "$E2E_MS" || fail "設定 showed no settings dialog"
  local tab
  for tab in 2 3 4 5; do
    drive form-keys ctrl+tab || fail "Ctrl+Tab could not be pressed"
    wait_tab "$tab"
  done
  drive window-click "$OPS_TITLE" '追加' || fail "no 追加 button on the individual page"
  drive window-wait "$CONTROL" "$E2E_MS" || fail "no control window within $E2E_PATIENCE s"
}

wait_text() {  # N EXPECTED: the control window's Nth edit box reads EXPECTED
  local deadline=$((SECONDS + E2E_PATIENCE)) text=""
  while :; do
    text="$(drive window-text "$CONTROL" "$1" | tr -d '\r')"
    [ "$text" = "$2" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || fail "edit box $1 reads '$text', expected '$2'"
    sleep 0.1
  done
}

open_editor
sync_program
screenshot opened

drive window-click "$CONTROL" '参照...' || fail "no 参照... button"
drive dialog-wait "$BROWSE_TITLE" "$E2E_MS" || fail "no open-file dialog"
drive dialog-ok "$BROWSE_TITLE" "$(winpath "$source_bmp")" || fail "could not choose the source"
wait_text 0 "$(winpath "$source_bmp")"
sync_program
screenshot before-turn

drive window-click "$CONTROL" '時計回りに90度回転' || fail "no turn button"
wait_text 0 '変更済み'
sync_program
screenshot after-turn
# The working copy is the source turned clockwise, every pixel of it.
/usr/bin/python3 - "$program/rotate.bmp" "$source_bmp" <<'PY' || fail "rotate.bmp is not the turned source"
import sys
from PIL import Image
turned, source = Image.open(sys.argv[1]).convert("RGB"), Image.open(sys.argv[2]).convert("RGB")
expected = source.transpose(Image.Transpose.ROTATE_270)
assert turned.size == (300, 400), turned.size
assert turned.tobytes() == expected.tobytes()
PY

drive window-click "$CONTROL" ' 　自動　　（余白無）' || fail "no fit button"
drive window-click "$CONTROL" '中心へ' || fail "no centre button"
sync_program
screenshot fitted

# A click on the preview gives the focus back to the control window.
xdotool mousemove 20 700 click 1 || fail "xdotool could not click the preview"
drive window-active "$CONTROL" "$E2E_MS" || fail "the control window did not take the focus back"
screenshot preview-clicked

drive window-type "$CONTROL" 1 "$NAME" || fail "could not type the name"
# Enter presses the default button, "保存して終了".
drive window-key "$CONTROL" 13 || fail "could not press Enter"
drive window-gone "$CONTROL" "$E2E_MS" || fail "the editor stayed open after the save"
sync_program
# The settings dialog stayed open: its individual page lists the new entry.
screenshot individual-page

read -r area_left area_top area_right area_bottom <<<"$(wine_quiet "$PROBE_EXE" work-area | tr -d '\r')"
read -r red green blue <<<"$(wine_quiet "$PROBE_EXE" desktop-color | tr -d '\r')"
/usr/bin/python3 - "$program/individual/no1.bmp" "$source_bmp" \
  "$((area_right - area_left))" "$((area_bottom - area_top))" "$red" "$green" "$blue" <<'PY' ||
import struct, sys
from PIL import Image, ImageChops, ImageStat
path, source = sys.argv[1], sys.argv[2]
w, h, r, g, b = map(int, sys.argv[3:8])
f32 = lambda x: struct.unpack("f", struct.pack("f", x))[0]
# The fit without margins: the larger ratio, rounded to a whole percent.
factor = round(f32(max(f32(w / 300), f32(h / 400))) * 100) / 100
sw, sh = round(factor * 300), round(factor * 400)
left, top = round((w - factor * 300) / 2), round((h - factor * 400) / 2)
saved = Image.open(path)
assert saved.mode == "RGB" and saved.size == (w, h), (saved.mode, saved.size)
with open(path, "rb") as f:
    head = f.read(30)
assert struct.unpack_from("<H", head, 28)[0] == 24, "not a 24-bit bitmap"
turned = Image.open(source).convert("RGB").transpose(Image.Transpose.ROTATE_270)
expected = turned.resize((sw, sh), Image.Resampling.BILINEAR)
shown = saved.crop((max(left, 0), max(top, 0), min(left + sw, w), min(top + sh, h)))
reference = expected.crop((max(-left, 0), max(-top, 0), max(-left, 0) + shown.width,
                           max(-top, 0) + shown.height))
d = ImageChops.difference(shown, reference)
mean = sum(ImageStat.Stat(d).mean) / 3
assert mean < 3, "picture differs by %.2f on average" % mean
# Where the rounded fit leaves the canvas uncovered: the desktop colour.
for x in range(0, w):
    for y in (0, h - 1):
        inside = left <= x < left + sw and top <= y < top + sh
        if not inside:
            assert saved.getpixel((x, y)) == (r, g, b), (x, y, saved.getpixel((x, y)))
print("no1.bmp %dx%d, picture %dx%d at (%d, %d), mean difference %.2f" % (w, h, sw, sh, left, top, mean))
PY
  fail "individual\\no1.bmp is not the composed wallpaper"

# What the preview showed before the save is the saved wallpaper, pixel for
# pixel (the preview is stretched as the save is, from the same picture
# here): compared left of the control window, which is centred on the screen.
/usr/bin/python3 - "$SHOTS/fitted.png" "$program/individual/no1.bmp" <<'PY' ||
import sys
from PIL import Image, ImageChops, ImageStat
shown, saved = Image.open(sys.argv[1]).convert("RGB"), Image.open(sys.argv[2]).convert("RGB")
strip = (0, 0, saved.width // 4, saved.height)
d = ImageChops.difference(shown.crop(strip), saved.crop(strip))
mean = sum(ImageStat.Stat(d).mean) / 3
assert d.getbbox() is None, "the preview differs from the saved wallpaper in %s, by %.2f on average" % (d.getbbox(), mean)
PY
  fail "the preview did not show what was saved"

ini="$(iconv -f CP932 -t UTF-8 "$program/individual/individuals.ini" | tr -d '\r')"
expect_eq "individuals.ini" "$ini" "$(printf '[Main]\nCount=1\n[no1]\nDisplayName=%s\nFileName=no1.bmp\nSourceFile=変更済み' "$NAME")"

expect_menu "個別設定壁紙" "$(drive menu-open 壁紙 個別設定壁紙)" <<MENU
.	$NAME
MENU
screenshot menu
choose_and_expect "$(winpath "$program/individual/no1.bmp")" "$NAME"
check_bitmap same "$program/temp.bmp" "$program/individual/no1.bmp" 0

# Esc discards: the editor closes and nothing is recorded. "追加" again on
# the page that stayed open.
ini_before="$(md5sum <"$program/individual/individuals.ini")"
drive window-click "$OPS_TITLE" '追加' || fail "no 追加 button on the individual page"
drive window-wait "$CONTROL" "$E2E_MS" || fail "no control window within $E2E_PATIENCE s"
wait_text 1 '名称未設定2'
drive window-key "$CONTROL" 27 || fail "could not press Esc"
drive window-gone "$CONTROL" "$E2E_MS" || fail "Esc did not close the editor"
expect_eq "individuals.ini after Esc" "$(md5sum <"$program/individual/individuals.ini")" "$ini_before"
# Alt+F4 on the control window, which has no close box, discards as well:
# the editor is closed, so "追加" opens it afresh.
drive window-click "$OPS_TITLE" '追加' || fail "no 追加 button on the individual page"
drive window-wait "$CONTROL" "$E2E_MS" || fail "no control window within $E2E_PATIENCE s"
drive window-close "$CONTROL" || fail "could not ask the control window to close"
drive window-gone "$CONTROL" "$E2E_MS" || fail "Alt+F4 did not close the editor"
drive window-click "$OPS_TITLE" '追加' || fail "no 追加 button on the individual page"
drive window-wait "$CONTROL" "$E2E_MS" || fail "the editor did not open again after Alt+F4"
drive window-key "$CONTROL" 27 || fail "could not press Esc"
drive window-gone "$CONTROL" "$E2E_MS" || fail "Esc did not close the editor"
expect_eq "individuals.ini after Alt+F4" "$(md5sum <"$program/individual/individuals.ini")" "$ini_before"
stop_resident
