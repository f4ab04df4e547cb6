#!/bin/bash
# Starts one test run's Wine session: a fresh prefix, one Xvfb for the whole
# run (so the Wine desktop process keeps its display from test to test), a
# persistent wineserver, and the generated picture fixtures.
#   prefix-up.sh RUN_DIR      (QUILLOBE_WINE_SCREEN: the screen, 1024x768x24 unless set)
set -euo pipefail
export QUILLOBE_WINE_DIR="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/wine-env.sh"

if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  echo "prefix-up: the ja_JP.UTF-8 locale is missing; run tests/wine/setup-locale.sh as root" >&2
  exit 1
fi

# Whatever an earlier run left behind goes first: this run's folder, and the
# sessions of runs whose ctest has ended (a pid of a live ctest is a run
# going on beside this one).
"$here/prefix-down.sh" "$QUILLOBE_WINE_DIR" >/dev/null 2>&1 || true
if [ -n "${QUILLOBE_WINE_RUNS:-}" ]; then
  for old in "$QUILLOBE_WINE_RUNS"/run-*; do
    [ -d "$old" ] && [ "$old" != "$QUILLOBE_WINE_DIR" ] || continue
    [ "$(cat "/proc/${old##*/run-}/comm" 2>/dev/null)" = ctest ] && continue
    "$here/prefix-down.sh" "$old" >/dev/null 2>&1 || true
    rm -rf "$old"
  done
  # A session made before runs had folders of their own.
  if [ -d "$QUILLOBE_WINE_RUNS/prefix" ]; then
    "$here/prefix-down.sh" "$QUILLOBE_WINE_RUNS" >/dev/null 2>&1 || true
    find "$QUILLOBE_WINE_RUNS" -mindepth 1 -maxdepth 1 ! -name 'run-*' -exec rm -rf {} +
  fi
fi
rm -rf "$QUILLOBE_WINE_DIR"
mkdir -p "$QUILLOBE_WINE_DIR"

# Xvfb picks a free display itself and writes its number to fd 3. The file
# is made here: the background job's redirection may come after the first
# read below.
: >"$QUILLOBE_WINE_DIR/display.new"
setsid Xvfb -displayfd 3 -screen 0 "${QUILLOBE_WINE_SCREEN:-1024x768x24}" -nolisten tcp -noreset \
  </dev/null >"$QUILLOBE_WINE_DIR/xvfb.log" 2>&1 3>"$QUILLOBE_WINE_DIR/display.new" &
echo $! >"$QUILLOBE_WINE_DIR/xvfb.pid"
display=""
for _ in $(seq 200); do
  display="$(tr -dc '0-9' <"$QUILLOBE_WINE_DIR/display.new")"
  # The number is followed by a newline once the server takes connections.
  if [ -n "$display" ] && [ -z "$(tail -c1 "$QUILLOBE_WINE_DIR/display.new")" ]; then break; fi
  display=""
  sleep 0.05
done
rm -f "$QUILLOBE_WINE_DIR/display.new"
if [ -z "$display" ]; then
  echo "prefix-up: Xvfb did not start" >&2
  cat "$QUILLOBE_WINE_DIR/xvfb.log" >&2
  exit 1
fi
echo "$display" >"$QUILLOBE_WINE_DIR/display"
export DISPLAY=":$display"
# A second mode the screen can be switched to, known before Wine lists the
# modes, so a test changes the display the Windows way (ChangeDisplaySettings).
if command -v xrandr >/dev/null 2>&1; then
  output="$(xrandr | awk '/ connected/ { print $1; exit }')"
  xrandr --newmode 800x600 38.25 800 832 912 1024 600 603 607 624 >/dev/null 2>&1 &&
    xrandr --addmode "$output" 800x600 >/dev/null 2>&1 || true
fi

# Started on its own with its output closed, so no test's output pipe stays
# open behind it; -p keeps it until prefix-down.
setsid "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true
timeout 180 "$WINE" wineboot -i </dev/null >"$QUILLOBE_WINE_DIR/wineboot.log" 2>&1

# The display has no window manager: unmanaged windows spare Wine its wait
# for one each time a window is shown or hidden.
timeout 60 "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
  </dev/null >/dev/null 2>&1

/usr/bin/python3 "$here/make-fixtures.py" "$QUILLOBE_WINE_DIR/fixtures"

acp="$(timeout 60 "$WINE" reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP \
  </dev/null 2>/dev/null | tr -d '\r' | awk '/ACP/ {print $NF}')"
echo "prefix-up: prefix $WINEPREFIX on display $DISPLAY, ANSI code page ${acp:-unknown}"
