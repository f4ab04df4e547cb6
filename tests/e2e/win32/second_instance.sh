# A resident first instance, then a second start with a path: the second
# applies the picture and ends, the first stays until it is closed.
source "$(dirname "$0")/common.bash"

reset_registry
reg_set "$SETTINGS_KEY" Magnify false
reg_set "$SETTINGS_KEY" Save 3
reg_set "$SETTINGS_KEY" Pos 0
reg_set "$SETTINGS_KEY" Style 2
exe="$(install_exe "$SCRATCH/program")"
picture="$(winpath "$FIXTURES/photo.jpg")"

start_resident "$exe"
apply_as_second "$exe" "$picture"
expect_eq "MainForm windows after the second start" "$(wine_quiet "$PROBE_EXE" window-count | tr -d '\r')" 1

expect_eq CurrentFile "$(reg_get "$SETTINGS_KEY" CurrentFile)" "$picture"
expect_eq TileWallpaper "$(reg_get "$DESKTOP_KEY" TileWallpaper)" 0
expect_eq WallpaperStyle "$(reg_get "$DESKTOP_KEY" WallpaperStyle)" 2
# Save 3: Windows records the working bitmap as the wallpaper.
expect_eq Wallpaper "$(reg_get "$DESKTOP_KEY" Wallpaper)" "$(winpath "$SCRATCH/program/temp.bmp")"
check_bitmap same "$SCRATCH/program/temp.bmp" "$FIXTURES/photo.jpg" 6

stop_resident
echo "second instance applied and ended; the first stayed until WM_CLOSE"
