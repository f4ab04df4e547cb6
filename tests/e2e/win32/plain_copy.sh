# Magnify "false": the working bitmap is the picture at its own size, the
# same pixels as the BMP source and close to another decoder's for a JPEG.
source "$(dirname "$0")/common.bash"

reset_registry
reg_set "$SETTINGS_KEY" Magnify false
reg_set "$SETTINGS_KEY" Pos 1
reg_set "$SETTINGS_KEY" Style 0
exe="$(install_exe "$SCRATCH/program")"
start_resident "$exe"

# source, largest channel difference allowed (WIC's JPEG decoder is not libjpeg's)
while read -r source maxdiff; do
  rm -f "$SCRATCH/program/temp.bmp"
  apply_as_second "$exe" "$(winpath "$FIXTURES/$source")"
  check_bitmap same "$SCRATCH/program/temp.bmp" "$FIXTURES/$source" "$maxdiff"
  expect_eq "CurrentFile after $source" "$(reg_get "$SETTINGS_KEY" CurrentFile)" \
    "$(winpath "$FIXTURES/$source")"
done <<'CASES'
photo.bmp 0
blocks.bmp 0
photo.jpg 6
CASES
expect_eq TileWallpaper "$(reg_get "$DESKTOP_KEY" TileWallpaper)" 1
expect_eq WallpaperStyle "$(reg_get "$DESKTOP_KEY" WallpaperStyle)" 0

stop_resident
