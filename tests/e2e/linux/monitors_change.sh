#!/usr/bin/env bash
# The screen changes under the resident: a 2:1 picture applied with the fit
# on a 1600x1200 screen is fitted again, by the resident alone, when RandR
# changes the mode to 1024x768 and back; the root shows each new temp.bmp.
source "$(dirname "$0")/lib.sh"
if [ -z "${QUILLOBE_E2E_UNDER_XVFB:-}" ]; then
  export QUILLOBE_E2E_UNDER_XVFB=1
  exec "$E2E_DIR/../../with-xvfb.sh" "-screen 0 1600x1200x24 -noreset" bash "$0" "$@"
fi
e2e_init "$@"
command -v xrandr >/dev/null || fail "xrandr is not installed"

make_halves_with_the_fit

# Each apply's steps on the resident's stderr: what counts its applies.
export QUILLOBE_TRACE=1
start_resident
unset QUILLOBE_TRACE
run_second "$WORK/pictures/halves.bmp"
[ "$SECOND_RC" -eq 0 ] || fail "the second instance failed: $(cat "$WORK/second.err")"
compare size "$TEMP_BMP" 1600 1200 || fail "temp.bmp is not the screen's size"

DESKTOP=58,110,165 RED=220,20,20 BLUE=20,20,220
# check WIDTH HEIGHT FIRST LAST: temp.bmp fitted to the screen, the picture
# in rows FIRST to LAST, and the root showing it.
check() {
  local width=$1 height=$2 first=$3 last=$4 middle=$(($1 / 2)) at colour
  import -window root "$WORK/root.png"
  compare same "$WORK/root.png" "$TEMP_BMP" || fail "the root does not show temp.bmp at ${width}x$height"
  while read -r at colour; do
    compare colour "$TEMP_BMP" "$at" "${!colour}" || fail "temp.bmp at $at is not $colour"
  done <<PROBES
$middle,$((first - 1)) DESKTOP
$middle,$first RED
0,$((first + 10)) RED
$((width - 1)),$((last - 10)) BLUE
$middle,$last BLUE
$middle,$((last + 1)) DESKTOP
PROBES
}
check 1600 1200 200 999
stamp=$(stat -c %Y.%i "$TEMP_BMP")

fitted_to() { compare size "$TEMP_BMP" "$1" "$2" >/dev/null 2>&1; }
xrandr --newmode 1024x768 63.50 1024 1072 1176 1328 768 771 775 798
xrandr --addmode screen 1024x768
started=$EPOCHREALTIME
xrandr --output screen --mode 1024x768
wait_until "$E2E_PATIENCE" fitted_to 1024 768 ||
  fail "temp.bmp was not fitted to 1024x768: $(cat "$WORK/resident.err")"
awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "fitted again %.2f s after the mode change\n", b - a }'
[ "$(stat -c %Y.%i "$TEMP_BMP")" != "$stamp" ] || fail "temp.bmp was not written again"
# 1024x768 at scale 2.56: the picture in rows 128-639.
wait_until "$E2E_PATIENCE" sh -c "import -window root '$WORK/r.png' && '$PYTHON' '$E2E_DIR/compare.py' same '$WORK/r.png' '$TEMP_BMP'" ||
  fail "the root never showed the new temp.bmp"
check 1024 768 128 639

xrandr --output screen --mode 1600x1200
wait_until "$E2E_PATIENCE" fitted_to 1600 1200 || fail "temp.bmp was not fitted back to 1600x1200"
wait_until "$E2E_PATIENCE" sh -c "import -window root '$WORK/r.png' && '$PYTHON' '$E2E_DIR/compare.py' same '$WORK/r.png' '$TEMP_BMP'" ||
  fail "the root never showed the refitted temp.bmp"
check 1600 1200 200 999
# A mode change is a burst of RandR notices: each was one apply.
applies=$(grep -c 'desktop set' "$WORK/resident.err" || true)
[ "$applies" -eq 2 ] || fail "the resident applied $applies times for two mode changes"
is_running "$RESIDENT" || fail "the resident ended: $(cat "$WORK/resident.err")"
kill -TERM "$RESIDENT"
wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "the first instance did not end on SIGTERM"
echo "ok: the resident fits the picture again when the screen changes"
