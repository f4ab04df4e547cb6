# The display's mode changes under the resident (the session's Xvfb has a
# second mode, 800x600): with the fit on, Windows tells the program, and the
# resident fits the picture again to the new size, then back to the old.
source "$(dirname "$0")/common.bash"

reset_registry
reg_set "$SETTINGS_KEY" Magnify true
reg_set "$SETTINGS_KEY" NoMargin false
exe="$(install_exe "$SCRATCH/program")"
temp="$SCRATCH/program/temp.bmp"
start_resident "$exe"
read -r red green blue < <(wine_quiet "$PROBE_EXE" desktop-color | tr -d '\r')
read -r left top right bottom < <(wine_quiet "$PROBE_EXE" work-area | tr -d '\r')
width=$((right - left)) height=$((bottom - top))
apply_as_second "$exe" "$(winpath "$FIXTURES/photo.jpg")"
check_bitmap fit "$temp" "$FIXTURES/photo.jpg" "$width" "$height" false "$red" "$green" "$blue"

trap 'wine_quiet "$PROBE_EXE" display-mode "$width" "$height" || true; cleanup' EXIT
size_of() {
  /usr/bin/python3 -c 'import sys; from PIL import Image; print("%dx%d" % Image.open(sys.argv[1]).size)' \
    "$1" 2>/dev/null
}
wait_size() {  # WIDTHxHEIGHT: polls temp.bmp's size until it is that
  local deadline=$((SECONDS + E2E_PATIENCE))
  until [ "$(size_of "$temp")" = "$1" ]; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

wine_quiet "$PROBE_EXE" display-mode 800 600 || fail "the display cannot take 800x600"
started=$EPOCHREALTIME
wait_size 800x600 || fail "temp.bmp was not fitted to 800x600: it is $(size_of "$temp")"
awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "fitted again %.2f s after the mode change\n", b - a }'
check_bitmap fit "$temp" "$FIXTURES/photo.jpg" 800 600 false "$red" "$green" "$blue"

wine_quiet "$PROBE_EXE" display-mode "$width" "$height" || fail "the display cannot go back"
wait_size "${width}x$height" || fail "temp.bmp was not fitted back to ${width}x$height"
check_bitmap fit "$temp" "$FIXTURES/photo.jpg" "$width" "$height" false "$red" "$green" "$blue"
stop_resident
echo "ok: the resident fits the picture again when the display changes"
