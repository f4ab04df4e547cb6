# Names outside the ANSI code page (932 here): the program in a folder named
# in Korean letters with an emoji, a picture likewise; both apply as any other.
source "$(dirname "$0")/common.bash"

reset_registry
reg_set "$SETTINGS_KEY" Magnify false
reg_set "$SETTINGS_KEY" Save 3
program="$SCRATCH/설치 폴더 😀"
exe="$(install_exe "$program")"
mkdir -p "$SCRATCH/사진 🌄"
cp "$FIXTURES/photo.jpg" "$SCRATCH/사진 🌄/풍경 😀.jpg"
picture="$(winpath "$SCRATCH/사진 🌄/풍경 😀.jpg")"

start_resident "$exe"
apply_as_second "$exe" "$picture"
check_bitmap same "$program/temp.bmp" "$FIXTURES/photo.jpg" 6
expect_eq CurrentFile "$(reg_get_unicode "$SETTINGS_KEY" CurrentFile)" "$picture"
expect_eq Wallpaper "$(reg_get_unicode "$DESKTOP_KEY" Wallpaper)" "$(winpath "$program/temp.bmp")"

stop_resident
