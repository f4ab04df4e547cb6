#!/usr/bin/env bash
# The Windows soak: APPLIES applies (10,000 by default) to the resident
# quillobe.exe under Wine, through second instances with good and bad
# files mixed. Every 500 it prints the resident's GDI and USER object counts
# (GetGuiResources) and private bytes; at the end it fails when a count moved
# by more than 2 or the private memory grew by 5 MB or more.
#   bench/soak_wine.sh [APPLIES]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
applies="${1:-10000}"
cd "$root"
cmake --preset windows >/dev/null
cmake --build build/windows -j 6 --target quillobe quillobe_probe >/dev/null

work=$(mktemp -d)
export QUILLOBE_WINE_DIR="$work/wine"
cleanup() {
  "$WINE" "$probe" close-window </dev/null >/dev/null 2>&1 || true
  tests/wine/prefix-down.sh "$QUILLOBE_WINE_DIR" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
tests/wine/prefix-up.sh "$QUILLOBE_WINE_DIR" >/dev/null
source tests/wine/wine-env.sh
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }
probe="build/windows/tests/e2e/quillobe_probe.exe"
fixtures="$QUILLOBE_WINE_DIR/fixtures"
mkdir -p "$work/win"
cp build/windows/quillobe.exe "$work/win/quillobe.exe"
files=(photo.jpg blocks.bmp square.jpg truncated.jpg cut-scan.jpg text.jpg missing.jpg)

"$WINE" "$work/win/quillobe.exe" </dev/null >/dev/null 2>&1 &
"$WINE" "$probe" wait-window 60000 </dev/null >/dev/null 2>&1
resident=$(pgrep -o -f 'win/quillobe.exe$')
measure() {
  read -r gdi user _ < <("$WINE" "$probe" resources </dev/null 2>/dev/null | tr -d '\r')
  private=$(awk '/^Private_(Clean|Dirty):/ { kb += $2 } END { print kb }' \
    "/proc/$resident/smaps_rollup")
}
"$WINE" "$work/win/quillobe.exe" "$(winpath "$fixtures/photo.jpg")" </dev/null >/dev/null 2>&1 || true
measure
gdi0=$gdi user0=$user private0=$private
echo "start: GDI $gdi0, USER $user0, private $private0 KB"
for n in $(seq "$applies"); do
  file=${files[$((RANDOM % ${#files[@]}))]}
  "$WINE" "$work/win/quillobe.exe" "$(winpath "$fixtures/$file")" </dev/null >/dev/null 2>&1 || true
  if [ $((n % 500)) -eq 0 ] || [ "$n" -eq "$applies" ]; then
    measure
    echo "$n applies: GDI $gdi, USER $user, private $private KB"
  fi
done
echo "after $applies applies: GDI $gdi0 -> $gdi, USER $user0 -> $user, private $private0 -> $private KB"
[ $((gdi - gdi0)) -le 2 ] && [ $((gdi0 - gdi)) -le 2 ] || { echo "FAIL: GDI objects moved"; exit 1; }
[ $((user - user0)) -le 2 ] && [ $((user0 - user)) -le 2 ] || { echo "FAIL: USER objects moved"; exit 1; }
[ $((private - private0)) -lt 5120 ] || { echo "FAIL: private memory grew"; exit 1; }
echo "ok: soak"
