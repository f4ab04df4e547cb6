#!/bin/bash
# Ends one test run's Wine session: every Wine process of the prefix, its
# wineserver and the run's Xvfb. Leaves the folder for a look afterwards.
#   prefix-down.sh RUN_DIR
set -uo pipefail
export QUILLOBE_WINE_DIR="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/wine-env.sh"

if [ -d "$WINEPREFIX" ]; then
  "$WINESERVER" -k >/dev/null 2>&1
  timeout 30 "$WINESERVER" -w >/dev/null 2>&1
fi
if [ -f "$QUILLOBE_WINE_DIR/xvfb.pid" ]; then
  pid="$(cat "$QUILLOBE_WINE_DIR/xvfb.pid")"
  # Only our own Xvfb: the pid file may be stale.
  if [ -n "$pid" ] && grep -q Xvfb "/proc/$pid/cmdline" 2>/dev/null; then
    kill "$pid"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$QUILLOBE_WINE_DIR/xvfb.pid" "$QUILLOBE_WINE_DIR/display"
fi
exit 0
