#!/usr/bin/env bash
# A command-line path that is not applied (a damaged picture, a name that
# does not end in jpg or bmp, a missing file) is explained in one line on
# stderr, the second instance ends with a failure, and nothing changes: not
# the working bitmap, not CurrentFile, not the wallpaper.
source "$(dirname "$0")/lib.sh"
e2e_run_under_xvfb "$@"
e2e_init "$@"
make_pictures
P=$WORK/pictures

start_resident
run_second "$P/a.jpg"
[ "$SECOND_RC" -eq 0 ] || fail "the good picture failed: $(cat "$WORK/second.err")"
cp "$TEMP_BMP" "$WORK/before.bmp"
current=$(settings_value Settings CurrentFile)
pixmap=$(xprop -root _XROOTPMAP_ID)

size=$(stat -c %s "$P/a.jpg")
head -c $((size / 2)) "$P/a.jpg" >"$P/truncated.jpg"
echo "this is not a picture" >"$P/x.bmp"
cp "$P/a.jpg" "$P/a.gif"
# A large JPEG with 64 zero bytes a third of the way into its scan: libjpeg
# decodes every row, wrongly, and warns of corrupt data.
"$PYTHON" - "$P/zeroed.jpg" <<'PY'
import random, sys
from PIL import Image
w, h = 2048, 1100
Image.frombytes("RGB", (w, h), random.Random(7).randbytes(w * h * 3)).save(sys.argv[1], quality=90)
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) // 3:len(data) // 3 + 64] = bytes(64)
open(sys.argv[1], "wb").write(data)
PY
cp "$P/a.jpg" "$P/a.jpeg"
for bad in truncated.jpg zeroed.jpg x.bmp a.gif a.jpeg none.jpg; do
  run_second "$P/$bad"
  [ "$SECOND_RC" -ne 0 ] || fail "$bad: exit code 0"
  [ "$(wc -l <"$WORK/second.err")" -eq 1 ] || fail "$bad: not one line: $(cat "$WORK/second.err")"
  grep -qF "$P/$bad" "$WORK/second.err" || fail "$bad: the message names no path"
  cmp -s "$TEMP_BMP" "$WORK/before.bmp" || fail "$bad: temp.bmp changed"
  [ "$(settings_value Settings CurrentFile)" = "$current" ] || fail "$bad: CurrentFile changed"
  [ "$(xprop -root _XROOTPMAP_ID)" = "$pixmap" ] || fail "$bad: the wallpaper changed"
  echo "$bad: $(head -n 1 "$WORK/second.err")"
done
is_running "$RESIDENT" || fail "the first instance ended"
kill -TERM "$RESIDENT"
wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "the first instance did not end on SIGTERM"
echo "ok: paths that are not applied"
