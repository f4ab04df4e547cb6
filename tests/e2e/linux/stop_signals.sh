#!/usr/bin/env bash
# SIGTERM and SIGINT end the resident instance normally: exit code 0, and
# the instance lock is free again for the next start.
source "$(dirname "$0")/lib.sh"
e2e_run_under_xvfb "$@"
e2e_init "$@"

for signal in TERM INT; do
  start_resident
  kill -"$signal" "$RESIDENT"
  wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "SIG$signal did not end the resident instance"
  set +e
  wait "$RESIDENT"
  rc=$?
  set -e
  [ "$rc" -eq 0 ] || fail "SIG$signal: exit code $rc"
  lock_is_free || fail "SIG$signal: the instance lock is still held"
done
echo "ok: stop signals"
