#!/usr/bin/env bash
# The rotation as people use it, in the real resident program: five
# pictures, shuffled, 10 s apart, resumed at every start. After the second
# change the program ends and starts again; the round goes on where it was,
# a "quillobe --next" from a command line moves it on at once, and the five
# changes show five different pictures.
source "$(dirname "$0")/lib.sh"
e2e_run_under_xvfb "$@"
e2e_init "$@"
make_pictures
ROT=$WORK/rot
mkdir -p "$ROT" "$(dirname "$SETTINGS")"
for i in 1 2 3 4 5; do cp "$WORK/pictures/b.bmp" "$ROT/p$i.bmp"; done
printf '[Settings]\nTimers_Folder=%s/\nTimers_FolderName=rot\nTimers_Interval=10000\nTimers_Order=1\nTimers_Resume=true\nTimers_Enabled=true\n' \
  "$ROT" >"$SETTINGS"

# No one resident: --next says so and fails.
run_second --next
[ "$SECOND_RC" -eq 1 ] || fail "--next without a resident ended with $SECOND_RC"

SHOWN=()
LAST=
current() { settings_value Settings CurrentFile; }
# wait_change: until CurrentFile differs from the last one seen; appends it.
changed() { local now; now=$(current); [ -n "$now" ] && [ "$now" != "$LAST" ]; }
wait_change() {
  wait_until "$E2E_PATIENCE" changed || fail "no change came (shown so far: ${SHOWN[*]:-none})"
  LAST=$(current)
  SHOWN+=("$LAST")
}

start_resident
started=$SECONDS
wait_change
[ $((SECONDS - started)) -ge 9 ] || fail "the first change came before its interval"
wait_change
kill -TERM "$RESIDENT"
wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "the resident did not end on SIGTERM"
[ "$(settings_value Settings Timers_Enabled)" = true ] || fail "ending the program turned the rotation off"

start_resident
wait_change
before_next=$SECONDS
run_second --next
[ "$SECOND_RC" -eq 0 ] || fail "--next failed: $(cat "$WORK/second.err")"
wait_change
[ $((SECONDS - before_next)) -lt 5 ] || fail "--next did not change the wallpaper at once"
wait_change
is_running "$RESIDENT" || fail "the resident ended"

[ "$(printf '%s\n' "${SHOWN[@]}" | sort -u | wc -l)" -eq 5 ] ||
  fail "five changes did not show five different pictures: ${SHOWN[*]}"
for shown in "${SHOWN[@]}"; do
  case "$shown" in "$ROT"/p[1-5].bmp) ;; *) fail "not a picture of the rotation: $shown" ;; esac
done
kill -TERM "$RESIDENT"
wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "the resident did not end on SIGTERM"
echo "ok: a shuffled round resumed across a restart, moved on by --next, showed five different pictures"
