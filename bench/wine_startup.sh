#!/usr/bin/env bash
# Start-up of the resident quillobe.exe under Wine, as a whole process: the
# time from the start of its process until its notification icon is there,
# and until its popup menu opens on a right click sent the moment its window
# exists (so only once start-up has built every submenu and the program
# takes messages; the native menu is made then, 5,000 items included). A
# user folder of 5,000 images in 50 subfolders with a full history, beside
# an empty user folder with an empty history (the floor: Wine starting a
# program and the program's own start). A figure to know, not a target.
#   bench/wine_startup.sh [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-7}"
cd "$root"
cmake --preset windows >/dev/null
cmake --build build/windows -j "$(nproc)" --target quillobe quillobe_driver >/dev/null
driver="build/windows/tests/e2e/quillobe_driver.exe"

work=$(mktemp -d)
export QUILLOBE_WINE_DIR="$work/wine"
cleanup() {
  tests/wine/prefix-down.sh "$QUILLOBE_WINE_DIR" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
tests/wine/prefix-up.sh "$QUILLOBE_WINE_DIR" >/dev/null
source tests/wine/wine-env.sh
reg() { "$WINE" reg "$@" </dev/null >/dev/null 2>&1; }

# 50 subfolders of 100 small JPEGs each (links to one file: the start-up
# lists names and never opens them).
folder="$work/user"
for s in $(seq -w 1 50); do
  mkdir -p "$folder/sub$s"
  for i in $(seq -w 1 100); do ln "$QUILLOBE_WINE_DIR/fixtures/blocks.jpg" "$folder/sub$s/img$i.jpg"; done
done
mkdir -p "$work/empty" "$work/program"
cp build/windows/quillobe.exe "$work/program/quillobe.exe"
exe="$(winpath "$work/program/quillobe.exe")"

set_case() {  # FOLDER HISTORY(true|false)
  reg delete 'HKCU\Software\Quillobe' /f || true
  reg add 'HKCU\Software\Quillobe\Settings' /v foldername /t REG_SZ /d "$(winpath "$1")" /f
  if [ "$2" = true ]; then
    for n in $(seq 1 10); do
      reg add 'HKCU\Software\Quillobe\Recent' /v "file $n" /t REG_SZ \
        /d "$(winpath "$folder/sub0$n/img001.jpg")" /f
    done
  fi
}

# Runs one start: prints "ICON_MS MENU_MS", then ends the program.
time_start() {
  local out icon menu
  "$WINE" "$driver" start-timed "$exe" </dev/null >"$work/timed.txt"
  out="$(tr -d '\r' <"$work/timed.txt")"
  icon="$(sed -n 's/^icon //p' <<<"$out")"
  menu="$(sed -n 's/^menu //p' <<<"$out")"
  "$WINE" "$driver" menu-choose 終了 </dev/null >/dev/null
  for _ in $(seq 300); do
    "$WINE" build/windows/tests/e2e/quillobe_probe.exe window-count </dev/null 2>/dev/null |
      grep -qx 0 && break
    sleep 0.05
  done
  echo "$icon $menu"
}

echo "Wine: $("$WINE" --version 2>/dev/null), $runs runs each (one warm-up)"
for row in "empty-folder $work/empty false" "5000-images $folder true"; do
  set -- $row
  set_case "$2" "$3"
  time_start >/dev/null
  results=()
  for _ in $(seq "$runs"); do results+=("$(time_start)"); done
  if [ "$1" = 5000-images ]; then
    set_case "$2" "$3"
    "$WINE" "$driver" start-timed "$exe" </dev/null >"$work/timed.txt"
    items="$("$WINE" "$driver" menu-open 壁紙 ユーザー指定フォルダ </dev/null | wc -l)"
    "$WINE" "$driver" menu-escape </dev/null
    "$WINE" "$driver" menu-escape </dev/null
    "$WINE" "$driver" menu-choose 終了 </dev/null >/dev/null
    echo "  (the user-folder submenu holds $items items)"
  fi
  printf '%s\n' "${results[@]}" | /usr/bin/python3 -c '
import statistics, sys
name = sys.argv[1]
rows = [tuple(map(float, line.split())) for line in sys.stdin if line.strip()]
icon = [r[0] for r in rows]
menu = [r[1] for r in rows]
print(f"  {name:13} icon median {statistics.median(icon):7.1f} ms (min {min(icon):7.1f})"
      f"   menu open median {statistics.median(menu):7.1f} ms (min {min(menu):7.1f})")
' "$1"
done
