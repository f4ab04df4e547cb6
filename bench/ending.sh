#!/usr/bin/env bash
# How long the resident program takes to end: from SIGTERM, from SIGINT (as
# Ctrl+C in its terminal sends it) and from 終了 chosen in its menu, to the
# end of its process, in a real notification area (trayer); RUNS of each
# (10 unless given), with a 24-megapixel picture applied first so the end
# follows real work. Prints each run and the median of each way.
#   bench/ending.sh [RUNS] [build/linux/quillobe]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-10}"
program="${2:-$root/build/linux/quillobe}"
source "$root/tests/e2e/linux/lib.sh"
e2e_run_under_xvfb "$runs" "$program"
e2e_init "$program"
command -v trayer >/dev/null || fail "trayer is not installed"
mkdir -p "$WORK/user" "$(dirname "$SETTINGS")"
"$PYTHON" - "$WORK/user/big.jpg" <<'PY'
import random, sys
from PIL import Image
w, h = 6000, 4000
Image.frombytes("RGB", (w, h), random.Random(3).randbytes(w * h * 3)).save(sys.argv[1], quality=90)
PY
printf '[Settings]\nfoldername=%s/user/\n' "$WORK" >"$SETTINGS"
trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
  --SetDockType true --transparent false --tint 0x808080 >"$WORK/trayer.log" 2>&1 &
E2E_PIDS+=($!)
wait_until "$E2E_PATIENCE" xdotool search --class trayer >/dev/null || fail "trayer did not start"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
menu_windows() { xdotool search --onlyvisible --pid "$RESIDENT" 2>/dev/null | wc -l; }
# A menu that did not open after a click is clicked for again: the figure
# is the end, not the opening.
open_menu() {
  local before attempt
  before=$(menu_windows)
  menu_shown() { [ "$(menu_windows)" -gt "$before" ]; }
  for attempt in 1 2 3 4 5; do
    focus_window "$ICON" || true
    xdotool mousemove 300 300 mousemove --window "$ICON" 8 8 click 3
    wait_until 2 menu_shown && return 0
  done
  fail "the right button opened no menu"
}
# Polled often: the figure is the end of the process, not of a poll.
ended_after() {
  local start=$1
  while kill -0 "$RESIDENT" 2>/dev/null && [ -z "$(ps -o stat= -p "$RESIDENT" | grep Z)" ]; do
    sleep 0.005
  done
  echo $(($(now_ms) - start))
}
declare -A times
for way in SIGTERM SIGINT 終了; do
  for ((i = 1; i <= runs; i++)); do
    rm -f "$TEMP_BMP"
    start_resident
    wait_until "$E2E_PATIENCE" tray_icon >/dev/null || fail "no icon in the tray"
    ICON=$(tray_icon)
    # 壁紙 > ユーザー指定フォルダ > big.jpg
    open_menu
    xdotool key Down Right Right Return
    wait_until "$E2E_PATIENCE" test -s "$TEMP_BMP" || fail "the picture was not applied"
    case $way in
      SIGTERM) start=$(now_ms); kill -TERM "$RESIDENT" ;;
      SIGINT) start=$(now_ms); kill -INT "$RESIDENT" ;;
      終了) open_menu; start=$(now_ms); xdotool key Up Return ;;
    esac
    ms=$(ended_after "$start")
    wait "$RESIDENT" 2>/dev/null || true
    echo "$way run $i: $ms ms"
    times[$way]+="$ms "
  done
done
for way in SIGTERM SIGINT 終了; do
  # shellcheck disable=SC2086
  median=$(printf '%s\n' ${times[$way]} | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}')
  echo "$way: median $median ms of $runs"
done
