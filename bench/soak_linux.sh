#!/usr/bin/env bash
# The Linux soak: APPLIES applies (10,000 by default) through second
# instances beside a resident one, good and bad files mixed, on a virtual X
# server. Every 500 applies it prints the resident's private memory and the
# X server's free client slots; at the end it fails when the private memory
# grew by 5 MB or more, a slot was lost, or temp.bmp is not the picture
# CurrentFile names.
#   bench/soak_linux.sh [build/linux/quillobe] [APPLIES]
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/e2e/linux/lib.sh"
e2e_run_under_xvfb "$@"
e2e_init "${1:-$root/build/linux/quillobe}"
APPLIES=${2:-10000}
make_pictures
P=$WORK/pictures
head -c 3000 "$P/a.jpg" >"$P/cut.jpg"
echo "not a picture" >"$P/text.bmp"
files=("$P/a.jpg" "$P/b.bmp" "$P/wide.jpg" "$P/cut.jpg" "$P/text.bmp" "$P/missing.jpg")

# Private pages, in memory or swapped out (a busy machine reclaims some,
# which alone would look like memory given back).
private_kb() {
  awk '/^(Private_(Clean|Dirty)|Swap):/ { kb += $2 } END { print kb }' \
    "/proc/$RESIDENT/smaps_rollup"
}

start_resident
run_second "$P/a.jpg"
[ "$SECOND_RC" -eq 0 ] || fail "the first apply failed"
memory0=$(private_kb)
slots0=$("$PYTHON" "$E2E_DIR/free_slots.py")
good=0 bad=0
for n in $(seq "$APPLIES"); do
  file=${files[$((RANDOM % ${#files[@]}))]}
  run_second "$file"
  if [ "$SECOND_RC" -eq 0 ]; then good=$((good + 1)); else bad=$((bad + 1)); fi
  if [ $((n % 500)) -eq 0 ]; then
    echo "$n applies ($good good, $bad refused): private $(private_kb) KB (from $memory0)," \
      "$("$PYTHON" "$E2E_DIR/free_slots.py") X slots free (from $slots0)"
  fi
done
is_running "$RESIDENT" || fail "the resident instance ended"
run_second "$P/b.bmp"
memory=$(private_kb)
slots=$("$PYTHON" "$E2E_DIR/free_slots.py")
current=$(settings_value Settings CurrentFile)
[ "$current" = "$P/b.bmp" ] || fail "CurrentFile is $current"
compare size "$TEMP_BMP" 201 133 || fail "temp.bmp is not b.bmp's size"
echo "after $APPLIES applies ($good good, $bad refused): private memory $memory0 -> $memory KB," \
  "X slots $slots0 -> $slots"
[ $((memory - memory0)) -lt 5120 ] || fail "the resident's private memory grew by $((memory - memory0)) KB"
[ "$slots" -ge "$slots0" ] || fail "X client slots lost: $slots0 -> $slots"
echo "ok: soak"
