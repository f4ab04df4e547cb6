#!/usr/bin/env bash
# The settings dialog over long lists under Wine, in the real quillobe.exe:
# N favorites in the registry store and N individual entries in
# individuals.ini beside the program (32767 by default, the most either
# list holds). Times, each from the driver's input until the program's
# window thread answers again (a message sent to the dialog returns): 設定
# to the dialog filled (the popup menu's own time, with both lists in it,
# printed apart), a line chosen, 下へ and 上へ, 削除 on the favorites
# and on the individual page from the confirmation's answer, and OK until
# the dialog is gone. Every figure includes one start of the driver under
# Wine, printed first as the floor.
#   bench/wine_settings_lists.sh [N]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
count="${1:-32767}"
cd "$root"
cmake --preset windows >/dev/null
cmake --build build/windows -j 6 --target quillobe quillobe_probe quillobe_driver >/dev/null

work=$(mktemp -d)
export QUILLOBE_WINE_DIR="$work/wine"
cleanup() {
  tests/wine/prefix-down.sh "$QUILLOBE_WINE_DIR" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
tests/wine/prefix-up.sh "$QUILLOBE_WINE_DIR" >/dev/null
source tests/wine/wine-env.sh
probe="$root/build/windows/tests/e2e/quillobe_probe.exe"
driver="$root/build/windows/tests/e2e/quillobe_driver.exe"
drive() { "$WINE" "$driver" "$@" </dev/null; }
patience=900000
dialog='クイロブ　設定'

mkdir -p "$work/win/individual"
cp build/windows/quillobe.exe "$work/win/quillobe.exe"
picture="$(winpath "$QUILLOBE_WINE_DIR/fixtures/blocks.bmp")"
/usr/bin/python3 - "$work/import.reg" "$work/win/individual/individuals.ini" "$picture" "$count" <<'PY'
import sys
reg, ini, picture, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
esc = lambda s: s.replace("\\", "\\\\").replace('"', '\\"')
out = ["Windows Registry Editor Version 5.00", "",
       "[HKEY_CURRENT_USER\\Software\\Quillobe\\Settings]", '"Favrite_count"="%d"' % count, "",
       "[HKEY_CURRENT_USER\\Software\\Quillobe\\Favorite]"]
for n in range(1, count + 1):
    out += ['"file %d"="%s"' % (n, esc(picture)), '"name %d"="お気に入りの壁紙 %05d"' % (n, n)]
open(reg, "wb").write(("\r\n".join(out) + "\r\n").encode("utf-16"))
lines = ["[Main]", "Count=%d" % count]
for n in range(1, count + 1):
    lines += ["[no%d]" % n, "DisplayName=個別の壁紙 %05d" % n, "FileName=no%d.bmp" % n,
              "SourceFile=%s" % picture]
open(ini, "wb").write(("\r\n".join(lines) + "\r\n").encode("utf-16"))
PY
"$WINE" reg delete 'HKCU\Software\Quillobe' /f </dev/null >/dev/null 2>&1 || true
"$WINE" reg import "$(winpath "$work/import.reg")" </dev/null >/dev/null 2>&1

now() { date +%s.%N; }
since() { /usr/bin/python3 -c "import sys; print('%.2f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$(now)"; }
report() { printf '%-44s %6s s\n' "$1" "$2"; }
# Returns once the dialog's thread has handled what came before.
answered() { drive form-tab >/dev/null; }
tab_is() { [ "$(drive form-tab | tr -d '\r')" = "$1" ]; }
turn_to() {  # TAB
  drive form-keys ctrl+tab
  for _ in $(seq 600); do tab_is "$1" && return 0; sleep 0.1; done
  echo "the dialog did not turn to tab $1" >&2
  exit 1
}

echo "Wine: $("$WINE" --version 2>/dev/null), $count favorites, $count individual entries"
T=$(now)
"$WINE" "$work/win/quillobe.exe" </dev/null >/dev/null 2>&1 &
"$WINE" "$probe" wait-window 600000 </dev/null >/dev/null 2>&1
drive icon 600000
report "start to the icon" "$(since "$T")"
# The menu opens once the start has read both lists.
for _ in $(seq 100); do drive menu-open 壁紙 >/dev/null 2>&1 && break; sleep 1; done
for level in 1 2; do drive menu-escape >/dev/null 2>&1 || true; done
drive menu-closed 5000
report "start to the menu" "$(since "$T")"
# The popup menu holds both lists too: its own time, which 設定 below
# includes.
T=$(now)
drive menu-open 壁紙 >/dev/null
for level in 1 2; do drive menu-escape >/dev/null; done
drive menu-closed 5000
report "the menu opened and closed" "$(since "$T")"

T=$(now)
drive menu-choose 設定
drive form-wait "$patience"
answered
report "設定 (with the menu) to the dialog filled" "$(since "$T")"
T=$(now)
answered
report "(one driver start: the floor)" "$(since "$T")"

turn_to 2
turn_to 3
T=$(now)
drive form-line 1
report "favorites: choosing the second line" "$(since "$T")"
for button in 下へ 上へ; do
  T=$(now)
  drive form-click "$button"
  answered
  report "favorites: $button" "$(since "$T")"
done
drive window-click "$dialog" 削除
drive dialog-wait 削除の確認 60000
T=$(now)
drive dialog-answer 削除の確認 6
answered
report "favorites: 削除" "$(since "$T")"

turn_to 4
turn_to 5
drive form-line 1
drive window-click "$dialog" 削除
drive dialog-wait 個別設定壁紙の編集 60000
T=$(now)
drive dialog-answer 個別設定壁紙の編集 1
answered
report "individual: 削除" "$(since "$T")"

T=$(now)
drive form-click OK
drive form-gone "$patience"
report "OK to the dialog gone" "$(since "$T")"
kept="$("$WINE" reg query 'HKCU\Software\Quillobe\Settings' /v Favrite_count </dev/null 2>/dev/null |
  tr -d '\r' | sed -n 's/^ *Favrite_count *REG_SZ *//p')"
[ "$kept" = $((count - 1)) ] || { echo "Favrite_count is '$kept' after one 削除 of $count" >&2; exit 1; }
"$WINE" "$probe" close-window </dev/null >/dev/null 2>&1 || true
