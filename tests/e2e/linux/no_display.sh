#!/usr/bin/env bash
# Started without an X display, quillobe says why on stderr and ends with a
# failure, before it creates any folder or writes any setting.
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
make_pictures
export HOME=$WORK/home
mkdir -p "$HOME"

for display in "" ":4711"; do
  set +e
  if [ -z "$display" ]; then
    env -u DISPLAY "$QUILLOBE" "$WORK/pictures/a.jpg" >"$WORK/out" 2>"$WORK/err"
  else
    DISPLAY=$display "$QUILLOBE" "$WORK/pictures/a.jpg" >"$WORK/out" 2>"$WORK/err"
  fi
  rc=$?
  set -e
  [ "$rc" -ne 0 ] || fail "DISPLAY='$display': exit code 0"
  grep -q "cannot open the X display \"$display\"" "$WORK/err" ||
    fail "DISPLAY='$display': no clear message, stderr was: $(cat "$WORK/err")"
  created=$(find "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$HOME" -mindepth 1)
  [ -z "$created" ] || fail "DISPLAY='$display': files were created: $created"
done
echo "ok: no display"
