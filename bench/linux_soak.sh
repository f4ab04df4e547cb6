#!/usr/bin/env bash
# The soak of the Linux executable: a resident instance and COUNT second
# instances (10,000 unless given) applying good files and bad ones (a JPEG
# with a damaged header, one cut short, a missing file, a text file named
# .jpg), each checked: a good one ends with 0 and becomes CurrentFile, a bad
# one ends with 1 and a message and changes nothing. The X server must lose
# no client slot, temp.bmp stays whole and no writer's leftovers remain; the
# resident instance's and the X server's memory are shown beside.
# Not in CI: 10,000 take a while.
#   bench/linux_soak.sh [COUNT] [SAMPLE_EVERY] [build/linux/quillobe]
set -euo pipefail
# Read whole before it runs: the script may change during a long run.
{
root="$(cd "$(dirname "$0")/.." && pwd)"
count="${1:-10000}"
sample="${2:-500}"
program="${3:-$root/build/linux/quillobe}"
if [ -z "${QUILLOBE_E2E_UNDER_XVFB:-}" ] && [ $# -lt 3 ]; then
  (cd "$root" && cmake --preset linux >/dev/null && cmake --build build/linux -j 6 --target quillobe >/dev/null)
fi
source "$root/tests/e2e/linux/lib.sh"
e2e_run_under_xvfb "$count" "$sample" "$program"
e2e_init "$program"
make_pictures
P=$WORK/pictures
"$PYTHON" - "$P" <<'PY'
import random, sys
folder = sys.argv[1]
data = open(folder + "/a.jpg", "rb").read()
noise = random.Random(14).randbytes(300)
open(folder + "/damaged.jpg", "wb").write(data[:2] + noise + data[2 + len(noise):])
open(folder + "/cut.jpg", "wb").write(data[: len(data) // 3])
open(folder + "/notimage.jpg", "w").write("これは画像ではありません\n")
PY
files=(a.jpg damaged.jpg b.bmp cut.jpg missing.jpg wide.jpg notimage.jpg)
good() { case "$1" in a.jpg | b.bmp | wide.jpg) return 0 ;; *) return 1 ;; esac; }

current_file() { [ -f "$SETTINGS" ] || return 0; sed -n 's/^CurrentFile=//p' "$SETTINGS" | head -n 1; }
kb() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status"; }
xvfb=$(pgrep -o -f "^Xvfb $DISPLAY ")
figures() {  # the line of figures after N applies
  echo "$1 applies: $("$PYTHON" "$E2E_DIR/free_slots.py") free client slots;" \
    "resident anonymous $(kb "$RESIDENT" RssAnon) kB; Xvfb resident $(kb "$xvfb" VmRSS) kB"
}

apply() {  # N: apply N (0-based) of the cycle, checked
  local f=${files[$(($1 % ${#files[@]}))]} before rc
  before=$(current_file)
  set +e
  timeout 30 "$QUILLOBE" "$P/$f" >/dev/null 2>"$WORK/second.err"
  rc=$?
  set -e
  if good "$f"; then
    [ "$rc" -eq 0 ] || fail "apply $1 ($f) ended with $rc: $(cat "$WORK/second.err")"
    [ "$(current_file)" = "$P/$f" ] || fail "apply $1: CurrentFile is $(current_file), not $P/$f"
  else
    [ "$rc" -eq 1 ] || fail "apply $1 ($f) ended with $rc"
    [ -s "$WORK/second.err" ] || fail "apply $1 ($f): no message"
    [ "$(current_file)" = "$before" ] || fail "apply $1 ($f) changed CurrentFile to $(current_file)"
  fi
}

start_resident
# One round first: what the first applies set up is not a loss.
for i in $(seq 0 $((${#files[@]} - 1))); do apply "$i"; done
start_line=$(figures 0)
echo "$start_line"
start_s=$SECONDS
for i in $(seq 0 $((count - 1))); do
  apply "$i"
  if [ $(((i + 1) % sample)) -eq 0 ] || [ $((i + 1)) -eq "$count" ]; then figures $((i + 1)); fi
done | tee "$WORK/figures.txt"
is_running "$RESIDENT" || fail "the resident instance ended"
echo "$count applies in $((SECONDS - start_s)) s"

"$PYTHON" - "$TEMP_BMP" <<'PY' || fail "temp.bmp is not whole"
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:2] == b"BM" and struct.unpack_from("<I", data, 2)[0] == len(data)
PY
left=$(find "$PROGRAM_FOLDER" "$XDG_CONFIG_HOME/quillobe" -maxdepth 1 \
  \( -name '.temp.bmp.*' -o -name '*.old' -o -name '.settings.ini.*' \))
[ -z "$left" ] || fail "leftovers: $left"
slots_start=$(awk '{print $3}' <<<"$start_line")
slots_end=$(tail -n 1 "$WORK/figures.txt" | awk '{print $3}')
[ "$slots_end" -eq "$slots_start" ] ||
  fail "X client slots: $slots_start free at the start, $slots_end at the end"
echo "ok: no X client slot lost ($slots_end free), temp.bmp whole, no leftovers"
exit
}
