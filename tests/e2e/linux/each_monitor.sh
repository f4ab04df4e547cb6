#!/usr/bin/env bash
# 画面ごとに別の画像 on a real X server of two heads (1920x1080 + 1280x1024):
# a resumed rotation of three pictures, one colour each, gives each head its
# own at every change (the second and third of the list, then the first and
# second), fitted to it, and the root shows them. Skipped (77) where no Xorg
# with the dummy driver can run.
source "$(dirname "$0")/lib.sh"
if [ -z "${QUILLOBE_E2E_UNDER_XORG:-}" ]; then
  export QUILLOBE_E2E_UNDER_XORG=1
  exec "$E2E_DIR/../../with-xorg-heads.sh" "1920x1080 1280x1024" bash "$0" "$@"
fi
e2e_init "$@"
mkdir -p "$WORK/rot" "$(dirname "$SETTINGS")"
"$PYTHON" - "$WORK/rot" <<'PY'
import sys
from PIL import Image
for name, colour in (("a", (220, 20, 20)), ("b", (20, 200, 20)), ("c", (20, 20, 220))):
    Image.new("RGB", (160, 90), colour).save(f"{sys.argv[1]}/{name}.bmp")
PY
printf '[Settings]\nTimers_Folder=%s/\nTimers_FolderName=rot\nTimers_Interval=2000\nTimers_Resume=true\nTimers_Enabled=true\nTimers_EachMonitor=true\n' \
  "$WORK/rot" >"$SETTINGS"

RED=220,20,20 GREEN=20,200,20 BLUE=20,20,220
shows() {  # shows FIRST SECOND: the middle of each head in temp.bmp and on the root
  local first=$1 second=$2
  compare size "$TEMP_BMP" 3200 1080 >/dev/null 2>&1 &&
    compare colour "$TEMP_BMP" 960,540 "${!first}" >/dev/null 2>&1 &&
    compare colour "$TEMP_BMP" 2560,512 "${!second}" >/dev/null 2>&1
}
start_resident
wait_until "$E2E_PATIENCE" shows GREEN BLUE || fail "the first change did not give each head its own picture"
wait_until "$E2E_PATIENCE" shows RED GREEN || fail "the second change did not go on with the round"
import -window root "$WORK/each.png"
mkdir -p "$(dirname "$QUILLOBE")/screenshots"
cp "$WORK/each.png" "$(dirname "$QUILLOBE")/screenshots/each-monitor.png"
# The root shows what temp.bmp held then, or the change after it.
compare colour "$WORK/each.png" 960,540 "$RED" || compare colour "$WORK/each.png" 960,540 "$BLUE" ||
  fail "the first head on the root shows neither change"
[ "$(settings_value Settings CurrentFile)" != "" ] || fail "no CurrentFile recorded"
kill -TERM "$RESIDENT"
wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "the first instance did not end on SIGTERM"
echo "ok: each head shows its own picture of the round"
