# Magnify "true": the working bitmap has the work area's size, the picture
# fitted with its aspect kept, margins in the desktop colour or cropped; the
# style is forced to tiled.
source "$(dirname "$0")/common.bash"

reset_registry
reg_set "$SETTINGS_KEY" Magnify true
reg_set "$SETTINGS_KEY" Pos 0
reg_set "$SETTINGS_KEY" Style 2
exe="$(install_exe "$SCRATCH/program")"
start_resident "$exe"
read -r left top right bottom < <(wine_quiet "$PROBE_EXE" work-area | tr -d '\r')
read -r red green blue < <(wine_quiet "$PROBE_EXE" desktop-color | tr -d '\r')
width=$((right - left))
height=$((bottom - top))
echo "work area ${width}x${height}, desktop colour $red $green $blue"

# NoMargin, source: a square on a wide screen leaves margins left and right
# or is cropped at the top and bottom; the wide photo the other way round.
while read -r nomargin source; do
  reg_set "$SETTINGS_KEY" NoMargin "$nomargin"
  rm -f "$SCRATCH/program/temp.bmp"
  apply_as_second "$exe" "$(winpath "$FIXTURES/$source")"
  check_bitmap fit "$SCRATCH/program/temp.bmp" "$FIXTURES/$source" "$width" "$height" \
    "$nomargin" "$red" "$green" "$blue"
  expect_eq "TileWallpaper after a fit" "$(reg_get "$DESKTOP_KEY" TileWallpaper)" 1
  expect_eq "WallpaperStyle after a fit" "$(reg_get "$DESKTOP_KEY" WallpaperStyle)" 0
done <<'CASES'
false square.jpg
true square.jpg
false photo.jpg
CASES

stop_resident
