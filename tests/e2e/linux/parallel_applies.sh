#!/usr/bin/env bash
# Second instances applying at once, and applies killed at random moments,
# against a resident instance: every instance ends (0 for a finished apply),
# temp.bmp is always a whole bitmap, of the picture CurrentFile names (after
# a kill, once the next start has finished what the killed apply left), a
# later apply leaves no writer's leftovers, and the X server loses no
# client slot (a retained client that no root property names).
#   parallel_applies.sh QUILLOBE [PARALLEL ROUNDS KILLS]   (CI: 20 2 10)
source "$(dirname "$0")/lib.sh"
e2e_run_under_xvfb "$@"
e2e_init "$@"
PARALLEL=${2:-20}
ROUNDS=${3:-2}
KILLS=${4:-10}

# Picture k is 100+k pixels wide: temp.bmp's width tells which one it holds.
"$PYTHON" - "$WORK/pictures" "$PARALLEL" <<'PY'
import sys
from PIL import Image
folder, n = sys.argv[1], int(sys.argv[2])
for k in range(n):
    im = Image.new("RGB", (100 + k, 60), ((k * 37) % 256, (k * 91) % 256, 128))
    im.save(f"{folder}/p{k}.jpg", quality=90)
PY

# temp.bmp is a whole 24-bit bitmap, of the width CurrentFile's picture has
# (unless the second argument is "whole": a whole bitmap is enough).
check_consistent() {
  local current
  current=$(settings_value Settings CurrentFile)
  "$PYTHON" - "$TEMP_BMP" "$current" "$1" "${2:-}" <<'PY' || fail "$1: temp.bmp and CurrentFile differ"
import os, re, struct, sys
path, current, when, only_whole = sys.argv[1:]
data = open(path, "rb").read()
if data[:2] != b"BM" or len(data) < 54:
    sys.exit(f"{when}: temp.bmp is not a bitmap")
size, = struct.unpack_from("<I", data, 2)
width, height = struct.unpack_from("<ii", data, 18)
stride = (width * 3 + 3) & ~3
if size != len(data) or len(data) < 54 + stride * abs(height):
    sys.exit(f"{when}: temp.bmp is cut short ({len(data)} bytes of {size})")
if only_whole:
    sys.exit(0)
m = re.search(r"/p(\d+)\.jpg$", current)
if not m:
    sys.exit(f"{when}: CurrentFile is {current!r}")
if width != 100 + int(m.group(1)):
    sys.exit(f"{when}: temp.bmp is {width} wide, CurrentFile {current} is {100 + int(m.group(1))}")
PY
}

leftovers() {
  find "$PROGRAM_FOLDER" "$XDG_CONFIG_HOME/quillobe" -maxdepth 1 \
    \( -name '.temp.bmp.*' -o -name '*.old' -o -name '.settings.ini.*' \) | sort
}

start_resident
run_second "$WORK/pictures/p0.jpg"
[ "$SECOND_RC" -eq 0 ] || fail "the first apply failed: $(cat "$WORK/second.err")"
check_consistent "after the first apply"
slots=$("$PYTHON" "$E2E_DIR/free_slots.py")

for round in $(seq "$ROUNDS"); do
  pids=()
  for k in $(seq 0 $((PARALLEL - 1))); do
    timeout 60 "$QUILLOBE" "$WORK/pictures/p$k.jpg" >/dev/null 2>"$WORK/par$k.err" &
    pids+=($!)
  done
  for k in "${!pids[@]}"; do
    set +e
    wait "${pids[$k]}"
    rc=$?
    set -e
    [ "$rc" -ne 124 ] || fail "round $round: instance $k did not end"
    [ "$rc" -eq 0 ] || fail "round $round: instance $k ended with $rc: $(cat "$WORK/par$k.err")"
  done
  check_consistent "round $round"
done

for n in $(seq "$KILLS"); do
  k=$((RANDOM % PARALLEL))
  "$QUILLOBE" "$WORK/pictures/p$k.jpg" >/dev/null 2>&1 &
  pid=$!
  sleep "0.0$((RANDOM % 10))$((RANDOM % 10))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  check_consistent "after kill $n" whole
  run_second
  [ "$SECOND_RC" -eq 0 ] || fail "the start after kill $n failed: $(cat "$WORK/second.err")"
  check_consistent "after kill $n and a start"
done
is_running "$RESIDENT" || fail "the resident instance ended"

run_second "$WORK/pictures/p1.jpg"
[ "$SECOND_RC" -eq 0 ] || fail "the apply after the kills failed: $(cat "$WORK/second.err")"
check_consistent "after the last apply"
left=$(leftovers)
[ -z "$left" ] || fail "leftovers after the next apply: $left"
# A connection that has just closed may still hold its slot for a moment
# on a busy server; a retained client holds it for good.
slots_back() {
  after=$("$PYTHON" "$E2E_DIR/free_slots.py")
  [ "$after" -ge "$slots" ]
}
wait_until 20 slots_back || fail "X client slots: $slots free after the first apply, $after now"
echo "ok: $ROUNDS rounds of $PARALLEL parallel applies, $KILLS kills; $after client slots free"
