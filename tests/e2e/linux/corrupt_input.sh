#!/usr/bin/env bash
# A damaged picture on the command line gets a message and changes nothing:
# not the working bitmap, not CurrentFile, not the wallpaper.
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
for bad in truncated.jpg x.bmp; do
  run_second "$P/$bad"
  [ -s "$WORK/second.err" ] || fail "$bad: no message"
  cmp -s "$TEMP_BMP" "$WORK/before.bmp" || fail "$bad: temp.bmp changed"
  [ "$(settings_value Settings CurrentFile)" = "$current" ] || fail "$bad: CurrentFile changed"
  [ "$(xprop -root _XROOTPMAP_ID)" = "$pixmap" ] || fail "$bad: the wallpaper changed"
  echo "$bad: $(head -n 1 "$WORK/second.err")"
done
is_running "$RESIDENT" || fail "the first instance ended"
kill -TERM "$RESIDENT"
wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "the first instance did not end on SIGTERM"
echo "ok: damaged pictures"
