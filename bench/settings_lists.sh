#!/usr/bin/env bash
# The settings dialog over long lists, in the real resident program (Linux,
# under a private X server with an XEmbed tray): N favorites in settings.ini
# and N individual entries in individuals.ini (32767 by default, the most
# either list holds). Times, each from the input to the screen showing its
# result: the start, 設定 from the tray menu to the dialog drawn, a move
# down and up on the favorites page, 削除 on the favorites and on the
# individual page (from the confirmation's answer until a page turn sent
# behind it shows, so a frozen program counts), and OK until the dialog is
# gone. A figure is wall time with the screen captures' latency (~0.1 s).
#
#   bench/settings_lists.sh build/linux/quillobe [N]
# Patient: the store side of a 削除 or an OK may take minutes.
export E2E_PATIENCE=${E2E_PATIENCE:-900}
source "$(dirname "$0")/../tests/e2e/linux/lib.sh"
e2e_run_under_xvfb "$@"
e2e_init "$@"
COUNT=${2:-32767}

command -v trayer >/dev/null || fail "trayer is not installed"
make_pictures
mkdir -p "$(dirname "$SETTINGS")" "$PROGRAM_FOLDER/individual"
"$PYTHON" - "$SETTINGS" "$PROGRAM_FOLDER/individual/individuals.ini" "$WORK/pictures/b.bmp" \
  "$COUNT" <<'PY'
import sys
settings, individuals, picture, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
with open(settings, "w", encoding="utf-8") as f:
    f.write("[Settings]\nFavrite_count=%d\n[Favorite]\n" % count)
    for n in range(1, count + 1):
        f.write("file %d=%s\nname %d=お気に入りの壁紙 %05d\n" % (n, picture, n, n))
with open(individuals, "w", encoding="utf-8", newline="\r\n") as f:
    f.write("[Main]\nCount=%d\n" % count)
    for n in range(1, count + 1):
        f.write("[no%d]\nDisplayName=個別の壁紙 %05d\nFileName=no%d.bmp\nSourceFile=%s\n"
                % (n, n, n, picture))
PY

now() { date +%s.%N; }
since() { "$PYTHON" -c "import sys; print('%.2f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$(now)"; }
report() { printf '%-44s %6s s\n' "$1" "$2"; }

trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
  --SetDockType true --transparent false --tint 0x808080 >"$WORK/trayer.log" 2>&1 &
E2E_PIDS+=($!)
wait_until 60 xdotool search --class trayer >/dev/null || fail "trayer did not start"

T=$(now)
start_resident
tray_icon() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$RESIDENT" 2>/dev/null); do
    [ "$(xdotool getwindowname "$w")" = MainForm ] || { echo "$w"; return 0; }
  done
  return 1
}
wait_until "$E2E_PATIENCE" tray_icon >/dev/null || fail "no icon in the tray: $(cat "$WORK/resident.err")"
report "start, $COUNT + $COUNT entries, to the icon" "$(since "$T")"
ICON=$(tray_icon)

settings_window() { xdotool search --onlyvisible --name '^クイロブ　設定$' 2>/dev/null | head -1; }
# A window of the program's besides the icon and MainForm: the open menu.
menu_open() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$RESIDENT" 2>/dev/null); do
    [ "$w" != "$ICON" ] && [ "$(xdotool getwindowname "$w" 2>/dev/null)" != MainForm ] && return 0
  done
  return 1
}
focus_window "$ICON" || fail "the icon did not get the keyboard"
xdotool mousemove 300 300 mousemove --window "$ICON" 8 8 click 3
wait_until 60 menu_open || fail "the right button opened no menu"
sleep 0.5
T=$(now)
xdotool key Up Up Up Return
wait_until "$E2E_PATIENCE" settings_window >/dev/null || fail "設定 opened no settings dialog"
DIALOG=$(settings_window)
wait_settled || fail "the screen did not settle with the settings dialog"
report "設定 to the dialog drawn" "$(since "$T")"

eval "$(xdotool getwindowgeometry --shell "$DIALOG")"
# Twips at 96 DPI from the dialog's client area; each page's frame is at
# 210,600 and its list and button column at the same places.
at() { xdotool mousemove $((X + $1 / 15)) $((Y + $2 / 15)) click 1; }
timed_click() {  # timed_click LABEL X Y: until the screen shows the click's result
  capture_screen "$WORK/before"
  T=$(now)
  at "$2" "$3"
  wait_changed_from "$WORK/before" || fail "$1 changed nothing"
  wait_settled || fail "the screen did not settle after $1"
  report "$1" "$(since "$T")"
}
# answer_and_turn LABEL: Yes to the confirmation, then a page turn behind
# it; timed until the turned page shows.
answer_and_turn() {
  local box
  question() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
  wait_until 60 question "$2" >/dev/null || fail "$1 asked nothing"
  box=$(question "$2")
  focus_window "$box" || fail "the confirmation did not get the keyboard"
  capture_screen "$WORK/before"
  T=$(now)
  xdotool key Return
  wait_until "$E2E_PATIENCE" window_gone "$box" || fail "the confirmation stayed"
  focus_window "$DIALOG" || fail "the dialog did not get the keyboard back"
  capture_screen "$WORK/asked"
  xdotool key ctrl+Tab
  wait_changed_from "$WORK/asked" || fail "the page did not turn after $1"
  wait_settled || fail "the screen did not settle after $1"
  report "$1" "$(since "$T")"
}

focus_window "$DIALOG" || fail "the settings dialog did not get the keyboard"
capture_screen "$WORK/before"
xdotool key ctrl+Tab ctrl+Tab
wait_changed_from "$WORK/before" || fail "Ctrl+Tab turned no page"
wait_settled || fail "the screen did not settle on the favorites page"
timed_click "favorites: choosing the second line" 830 1600
timed_click "favorites: 下へ" 3757 3157
timed_click "favorites: 上へ" 3757 2737
at 3757 2317  # BtnFav_del
answer_and_turn "favorites: 削除" '^削除の確認$'
# The page turned to その他; one more is the individual page.
capture_screen "$WORK/before"
xdotool key ctrl+Tab
wait_changed_from "$WORK/before" || fail "Ctrl+Tab turned no page"
wait_settled || fail "the screen did not settle on the individual page"
timed_click "individual: choosing the second line" 830 1600
at 3757 2317  # BtnInd_del
answer_and_turn "individual: 削除" '^個別設定壁紙の編集$'

focus_window "$DIALOG" || fail "the settings dialog did not get the keyboard"
T=$(now)
xdotool key Return
wait_until "$E2E_PATIENCE" window_gone "$DIALOG" || fail "OK did not close the dialog"
report "OK to the dialog gone" "$(since "$T")"
kept=$(settings_value Settings Favrite_count)
[ "$kept" = $((COUNT - 1)) ] || fail "Favrite_count is $kept after one 削除 of $COUNT"
