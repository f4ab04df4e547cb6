#!/usr/bin/env bash
# Without an X display: the resident program says why on stderr and ends
# with a failure before it creates any folder or writes any setting; a
# start with an image that no desktop tool can set (the X11 root needs the
# display) says so and ends with a failure too.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
make_pictures
export HOME=$WORK/home
mkdir -p "$HOME"

for display in "" ":4711"; do
  set +e
  if [ -z "$display" ]; then
    env -u DISPLAY "$QUILLOBE" >"$WORK/out" 2>"$WORK/err"
  else
    DISPLAY=$display "$QUILLOBE" >"$WORK/out" 2>"$WORK/err"
  fi
  rc=$?
  set -e
  [ "$rc" -ne 0 ] || fail "DISPLAY='$display': exit code 0"
  grep -q "X ディスプレイ \"$display\" を開けません" "$WORK/err" ||
    fail "DISPLAY='$display': no clear message, stderr was: $(cat "$WORK/err")"
  created=$(find "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$HOME" -mindepth 1)
  [ -z "$created" ] || fail "DISPLAY='$display': files were created: $created"
done

set +e
env -u DISPLAY "$QUILLOBE" "$WORK/pictures/a.jpg" >"$WORK/out" 2>"$WORK/err"
rc=$?
set -e
[ "$rc" -ne 0 ] || fail "an image no desktop took: exit code 0"
grep -q "X ディスプレイもありません" "$WORK/err" || fail "an image no desktop took: stderr was: $(cat "$WORK/err")"
[ "$(grep -c "を開けません" "$WORK/err")" -eq 1 ] ||
  fail "the missing display was not said once: $(cat "$WORK/err")"
echo "ok: no display"
