#!/usr/bin/env bash
# Start-up and saves over files a user or another program left in the way:
# a FIFO as user-dirs.dirs, a settings file that is a link to /dev/zero,
# read-only or a link to a file, a path with a line break, a relative path.
# Each start ends or runs as it should, each failure is said (stderr, exit
# code 1) and changes nothing.
source "$(dirname "$0")/lib.sh"
e2e_run_under_xvfb "$@"
e2e_init "$@"
make_pictures
P=$WORK/pictures
CONFIG=$XDG_CONFIG_HOME/quillobe
mkdir -p "$CONFIG"

# A FIFO as user-dirs.dirs: no start waits for a writer.
mkfifo "$XDG_CONFIG_HOME/user-dirs.dirs"
start_resident
run_second "$P/a.jpg"
[ "$SECOND_RC" -eq 0 ] || fail "FIFO user-dirs.dirs: the apply failed: $(cat "$WORK/second.err")"
kill -TERM "$RESIDENT"
wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "SIGTERM did not end the resident instance"
rm "$XDG_CONFIG_HOME/user-dirs.dirs"
cp "$TEMP_BMP" "$WORK/before.bmp"
start_resident

# expect_refused WHAT ARGS...: a second instance that fails, says so and
# leaves temp.bmp as it was.
expect_refused() {
  local what=$1
  shift
  run_second "$@"
  [ "$SECOND_RC" -eq 1 ] || fail "$what: exit code $SECOND_RC"
  grep -q . "$WORK/second.err" || fail "$what: nothing said"
  cmp -s "$TEMP_BMP" "$WORK/before.bmp" || fail "$what: temp.bmp changed"
  echo "$what: $(tail -n 1 "$WORK/second.err")"
}

# A settings file that never ends is neither read nor grown.
mv "$SETTINGS" "$WORK/settings.kept"
ln -s /dev/zero "$SETTINGS"
expect_refused "settings.ini -> /dev/zero" "$P/b.bmp"
[ -L "$SETTINGS" ] || fail "/dev/zero: the link was replaced"
rm "$SETTINGS"
mv "$WORK/settings.kept" "$SETTINGS"

# A read-only settings file stays as it is.
chmod 444 "$SETTINGS"
cp "$SETTINGS" "$WORK/settings.before"
expect_refused "read-only settings.ini" "$P/b.bmp"
cmp -s "$SETTINGS" "$WORK/settings.before" || fail "read-only settings.ini: it changed"
[ "$(stat -c %a "$SETTINGS")" = 444 ] || fail "read-only settings.ini: made writable"
chmod 644 "$SETTINGS"

# A line break cannot be stored: refused before anything changes.
cp "$P/b.bmp" "$P/line
break.bmp"
expect_refused "a path with a line break" "$P/line
break.bmp"
cmp -s "$SETTINGS" "$WORK/settings.before" || fail "a line break: settings.ini changed"

# A linked settings file is written through the link; a relative path is
# stored in full.
mv "$SETTINGS" "$CONFIG/real.ini"
ln -s real.ini "$SETTINGS"
pushd "$P" >/dev/null
run_second b.bmp
popd >/dev/null
[ "$SECOND_RC" -eq 0 ] || fail "relative path: $(cat "$WORK/second.err")"
[ -L "$SETTINGS" ] || fail "the settings link became a plain file"
[ "$(settings_value Settings CurrentFile)" = "$P/b.bmp" ] ||
  fail "relative path stored as $(settings_value Settings CurrentFile)"
is_running "$RESIDENT" || fail "the resident instance ended"
echo "ok: hostile files"
