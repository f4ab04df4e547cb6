#!/usr/bin/env bash
# The editor's preview under Wine with a 24-megapixel photograph (6000x4000
# JPEG) on a 1920x1080 screen: quillobe.exe opens the editor from the
# settings dialog's individual page, the photograph is chosen through the
# open-file dialog, and the driver then drags the position bar and the
# magnification bar, timing each move from the bar's message until the
# preview window has repainted. Prints the median and the slowest move.
#   bench/wine_editor.sh [MOVES]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
moves="${1:-60}"
cd "$root"
cmake --preset linux >/dev/null
cmake --build build/linux -j 6 --target make_bench_jpeg >/dev/null
cmake --preset windows >/dev/null
cmake --build build/windows -j 6 --target quillobe quillobe_probe quillobe_driver >/dev/null

work=$(mktemp -d)
export QUILLOBE_WINE_DIR="$work/wine" QUILLOBE_WINE_SCREEN=1920x1080x24
cleanup() {
  tests/wine/prefix-down.sh "$QUILLOBE_WINE_DIR" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

build/linux/bench/make_bench_jpeg "$work/photo.jpg" 6000 4000 90 420
tests/wine/prefix-up.sh "$QUILLOBE_WINE_DIR" >/dev/null
source tests/wine/wine-env.sh
probe="$root/build/windows/tests/e2e/quillobe_probe.exe"
driver="$root/build/windows/tests/e2e/quillobe_driver.exe"
drive() { "$WINE" "$driver" "$@" </dev/null; }
control='コントロールウィンドウ'

mkdir -p "$work/win"
cp build/windows/quillobe.exe "$work/win/quillobe.exe"
"$WINE" "$work/win/quillobe.exe" </dev/null >/dev/null 2>&1 &
"$WINE" "$probe" wait-window 60000 </dev/null >/dev/null 2>&1
drive icon 20000
drive menu-choose 設定
drive form-wait 10000
for _ in 1 2 3 4; do drive form-keys ctrl+tab; sleep 0.3; done
drive window-click 'クイロブ　設定' '追加'
drive window-wait "$control" 30000
drive window-click "$control" '参照...'
drive dialog-wait '壁紙にする画像を選択' 20000
drive dialog-ok '壁紙にする画像を選択' "$(winpath "$work/photo.jpg")"
for _ in $(seq 300); do
  [ "$(drive window-text "$control" 0 | tr -d '\r')" = "$(winpath "$work/photo.jpg")" ] && break
  sleep 0.1
done

# Scroll bars in creation order: Scr_Ver 0, Scr_Hor 1, Scr_Mag 2; native
# positions run from 0 at the bar's minimum.
echo "Wine: $("$WINE" --version 2>/dev/null), screen 1920x1080, $moves moves each"
echo "position bar at factor 1 (picture 6000x4000): $(drive window-bar-timed "$control" 1 "$moves" 5000 6500)"
echo "magnification bar between 20% and 250%: $(drive window-bar-timed "$control" 2 "$moves" 19 249)"
drive window-click "$control" ' 　自動　　（余白有）'
sleep 0.5
echo "position bar after the fit with margins: $(drive window-bar-timed "$control" 1 "$moves" 1500 2500)"
echo "magnification bar between 10% and 1000% (60000x40000 shown): $(drive window-bar-timed "$control" 2 "$moves" 9 999)"
"$WINE" "$probe" close-window </dev/null >/dev/null 2>&1 || true
