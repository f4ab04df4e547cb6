#!/usr/bin/env bash
# Wake-ups of the resident rotation between two changes: the Linux program
# on a private X server, its rotation resumed at start with an interval of
# INTERVAL seconds (60 unless given), a folder tree of TREE pictures
# (50,000 unless given, all empty but one, so the first change also goes
# once around a list of bad files); after that change, the threads'
# voluntary context switches over the next INTERVAL - 10 seconds, where no
# change is due. Not in CI: it waits out the intervals.
#   bench/rotation_wakeups.sh [INTERVAL] [TREE] [build/linux/quillobe]
set -euo pipefail
{
root="$(cd "$(dirname "$0")/.." && pwd)"
interval="${1:-60}"
tree="${2:-50000}"
program="${3:-$root/build/linux/quillobe}"
source "$root/tests/e2e/linux/lib.sh"
e2e_run_under_xvfb "$interval" "$tree" "$program"
e2e_init "$program"
make_pictures
ROT=$WORK/rot
mkdir -p "$ROT" "$(dirname "$SETTINGS")"
per_folder=250
for ((i = 0; i < tree; i++)); do
  if ((i % per_folder == 0)); then folder="$ROT/album$((i / per_folder))"; mkdir -p "$folder"; fi
  : >"$folder/IMG_$i.jpg"
done
# One real picture, so a change can be made: the others are empty and skipped.
cp "$WORK/pictures/b.bmp" "$ROT/album0/IMG_0.jpg"
printf '[Settings]\nTimers_Folder=%s/\nTimers_Interval=%d\nTimers_Order=0\nTimers_Resume=true\nTimers_Enabled=true\nTimers_Subfolders=true\n' \
  "$ROT" $((interval * 1000)) >"$SETTINGS"
switches() {
  local total=0 n
  for status in /proc/"$RESIDENT"/task/*/status; do
    n=$(awk '$1 == "voluntary_ctxt_switches:" {print $2}' "$status")
    total=$((total + n))
  done
  echo "$total"
}
start_resident
echo "resident started; the first change is due in $interval s"
changed() { [ -n "$(settings_value Settings CurrentFile)" ]; }
E2E_PATIENCE=$((interval * 3)) wait_until $((interval * 3)) changed || fail "no change came"
sleep 2
before=$(switches)
sleep $((interval - 10))
after=$(switches)
echo "$tree pictures; between two changes, over $((interval - 10)) s: $((after - before)) voluntary context switches in the resident's threads"
kill -TERM "$RESIDENT"
wait_until 30 has_ended "$RESIDENT" || fail "the resident did not end"
exit 0
}
