#!/usr/bin/env bash
# A Wayland session with no X server at all: a headless sway with XWayland
# off and waybar at its foot, on a D-Bus session of its own. The resident
# program runs on Qt's Wayland platform, stays, and waybar's tray shows its
# item (StatusNotifierItem: no XEmbed anywhere), whose menu waybar opens for
# a left click made with a virtual pointer (the second argument); a
# second start applies its picture through sway, says nothing and ends with
# 0; grim's screenshot of the output shows the picture; with the fit on, the
# bitmap has the output's size, which only the compositor could tell. Then
# with an X server beside it (as XWayland is): the windows still go native
# and the X root is left alone, unless the user asks for X themselves. sway
# refuses to run as root, so as root the session and the program run as
# "nobody", with the program and its folders in a scratch folder of theirs.
source "$(dirname "$0")/lib.sh"
e2e_run_under_xvfb "$@"
e2e_init "$@"
pointer_init "$@"
# The X server that stands in for XWayland, for the second part.
XWAYLAND=$DISPLAY
unset DISPLAY
make_pictures
SHOTS=$(dirname "$QUILLOBE")/screenshots
mkdir -p "$SHOTS"

# The program's own copy, beside its module, where the session's user can run it.
BIN=$WORK/bin
mkdir -p "$BIN"
cp "$QUILLOBE" "$(dirname "$QUILLOBE")/libquillobe-qt.so" "$BIN/"
QUILLOBE=$BIN/quillobe
SESSION=$WORK/session
mkdir -p "$SESSION/run" "$SESSION/home"
chmod 700 "$SESSION/run" "$SESSION/home"
chmod 755 "$WORK"
printf 'output HEADLESS-1 mode 320x240\nxwayland disable\n' >"$SESSION/config"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody "$SESSION" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$WORK/pictures"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
# The session's environment, as a log-in into sway gives it; no X anywhere.
session_env=(env -u DISPLAY HOME="$SESSION/home" XDG_RUNTIME_DIR="$SESSION/run"
  XDG_CONFIG_HOME="$XDG_CONFIG_HOME" XDG_DATA_HOME="$XDG_DATA_HOME" LANG=ja_JP.UTF-8)

"${session_env[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  "${as_user[@]}" sway -c "$SESSION/config" >"$SESSION/log" 2>&1 &
E2E_PIDS+=("$!")
sway_up() { ls "$SESSION/run"/sway-ipc.*.sock >/dev/null 2>&1 && [ -S "$SESSION/run/wayland-1" ]; }
wait_until "$E2E_PATIENCE" sway_up || fail "sway did not start: $(cat "$SESSION/log")"
SWAYSOCK=$(ls "$SESSION/run"/sway-ipc.*.sock | head -n 1)
wait_until "$E2E_PATIENCE" swaymsg -s "$SWAYSOCK" -t get_outputs >/dev/null || fail "sway does not answer"
session_env+=(WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$SWAYSOCK")
in_session() { "${session_env[@]}" "${as_user[@]}" "$@"; }

# The session's bus, and waybar with only its tray, which watches the items.
in_session dbus-daemon --session --fork --print-address=3 --print-pid=4 \
  3>"$SESSION/bus.address" 4>"$SESSION/bus.pid"
E2E_PIDS+=("$(cat "$SESSION/bus.pid")")
session_env+=(DBUS_SESSION_BUS_ADDRESS="$(cat "$SESSION/bus.address")")
printf '%s\n' '{"layer": "top", "position": "bottom", "height": 24,' \
  '"modules-left": [], "modules-center": [], "modules-right": ["tray"],' \
  '"tray": {"icon-size": 18}}' >"$SESSION/waybar.json"
chmod 644 "$SESSION/waybar.json"
in_session waybar -c "$SESSION/waybar.json" >"$SESSION/waybar.log" 2>&1 &
E2E_PIDS+=("$!")
items() {
  in_session gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher \
    -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher \
    RegisteredStatusNotifierItems 2>/dev/null
}
wait_until "$E2E_PATIENCE" items >/dev/null || fail "waybar's tray did not start: $(cat "$SESSION/waybar.log")"
# The bar as it is drawn with no item: its last 24 rows.
bar() { WAYLAND_DISPLAY=$SESSION/run/wayland-1 grim -g "0,216 320x24" "$1" 2>/dev/null; }
# Drawn once two captures in a row agree after waybar has made its bar.
bar_drawn() {
  grep -q 'Bar configured' "$SESSION/waybar.log" && bar "$WORK/bar-a.png" &&
    bar "$WORK/bar-empty.png" && compare same "$WORK/bar-a.png" "$WORK/bar-empty.png" >/dev/null 2>&1
}
wait_until "$E2E_PATIENCE" bar_drawn || fail "waybar drew no bar"

# --- the resident program ----------------------------------------------------
start_in_session() {  # start_in_session [VARIABLE=VALUE...]: a resident in RESIDENT
  "${session_env[@]}" "$@" "${as_user[@]}" "$QUILLOBE" >"$WORK/resident.out" 2>"$WORK/resident.err" &
  RESIDENT=$!
  E2E_PIDS+=("$RESIDENT")
}
# Whether the resident maps a library (Qt's platform plugins and their own).
maps_hold() { grep -q "$1" "/proc/$RESIDENT/maps" 2>/dev/null || has_ended "$RESIDENT"; }
start_in_session
# Resident once Qt's Wayland platform runs in it: its client library mapped.
wait_until "$E2E_PATIENCE" maps_hold libQt6WaylandClient || fail "the resident program never reached Wayland"
is_running "$RESIDENT" || fail "the resident program ended: $(cat "$WORK/resident.err")"
if grep -q 'X ディスプレイ\|libqxcb' "$WORK/resident.err" "/proc/$RESIDENT/maps"; then
  fail "the resident program looked for X: $(cat "$WORK/resident.err")"
fi
# Its item in waybar's tray.
has_item() { items | grep -q StatusNotifierItem; }
wait_until "$E2E_PATIENCE" has_item || fail "the item never registered: $(cat "$WORK/resident.err")"
bar_shows_item() { bar "$WORK/bar.png" && ! compare same "$WORK/bar.png" "$WORK/bar-empty.png" >/dev/null 2>&1; }
wait_until "$E2E_PATIENCE" bar_shows_item || fail "waybar's tray does not show the item"
cp "$WORK/bar.png" "$SHOTS/wayland_tray.png"
! grep -q 'システムトレイ' "$WORK/resident.err" || fail "the program found no tray: $(cat "$WORK/resident.err")"
# No window of its own to open a popup from: the host opens its menu for a
# left click too.
ITEM=$(items | grep -o "'[^'/]*/" | tr -d "'/" | head -1)
in_session gdbus call --session -d "$ITEM" -o /StatusNotifierItem \
  -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ItemIsMenu | grep -q true ||
  fail "on Wayland the item does not ask the host to open its menu for a left click"
# And so it does, for a real left click (a virtual pointer: headless sway
# has no input device); a click beside it closes it.
start_pointer "$SESSION/run/wayland-1" 320 240
read -r ICON_X ICON_Y <<<"$(tray_icon_middle "$WORK/bar.png" 240 320 4 18)" ||
  fail "no icon found in waybar's tray"
pointer move 20 20
pointer_shot "$WORK/before-menu.png"
pointer move "$ICON_X" $((216 + ICON_Y))
pointer click left
wait_until "$E2E_PATIENCE" box_appeared "$WORK/before-menu.png" ||
  fail "a left click on the item opened no menu: $(cat "$SESSION/waybar.log")"
sleep 0.3  # a menu's opening may be animated; the screenshot is for people
pointer_shot "$SHOTS/wayland_menu.png"
pointer move 20 20
pointer click left
menu_gone() { pointer_shot "$WORK/now.png" && ! "$PYTHON" "$E2E_DIR/screen_box.py" "$WORK/before-menu.png" "$WORK/now.png" >/dev/null; }
wait_until "$E2E_PATIENCE" menu_gone || fail "a click beside waybar's menu did not close it"
stop_pointer  # the screenshots below hold the picture alone
# Holds the instance lock, as a resident does.
held() { ! flock -n "$SESSION/run/quillobe.lock" true 2>/dev/null; }
wait_until "$E2E_PATIENCE" held || fail "the resident program holds no instance lock"

# --- a second start applies and ends quietly -------------------------------------
set_setting() {  # set_setting KEY VALUE in [Settings], written before a start
  "$PYTHON" - "$SETTINGS" "$1" "$2" <<'PY'
import sys
path, key, value = sys.argv[1:]
try:
    lines = open(path, encoding="utf-8").read().split("\n")
except FileNotFoundError:
    lines = ["[Settings]"]
if "[Settings]" not in lines:
    lines.insert(0, "[Settings]")
lines = [l for l in lines if not l.lower().startswith(key.lower() + "=")]
lines.insert(lines.index("[Settings]") + 1, key + "=" + value)
open(path, "w", encoding="utf-8").write("\n".join(lines))
PY
}
mkdir -p "$(dirname "$SETTINGS")"
set_setting Pos 1  # tiled: the screenshot holds the bitmap from its top-left corner
set_setting Style 0
[ "$(id -u)" -ne 0 ] || chown -R nobody "$XDG_CONFIG_HOME"
second() {
  set +e
  in_session timeout "$E2E_PATIENCE" "$QUILLOBE" "$@" >"$WORK/second.out" 2>"$WORK/second.err"
  SECOND_RC=$?
  set -e
}
second "$WORK/pictures/b.bmp"
[ "$SECOND_RC" -eq 0 ] || fail "the second start ended with $SECOND_RC: $(cat "$WORK/second.err")"
[ ! -s "$WORK/second.err" ] || fail "the second start printed: $(cat "$WORK/second.err")"
compare same "$TEMP_BMP" "$WORK/pictures/b.bmp" || fail "temp.bmp is not the BMP"
own=$(find "$PROGRAM_FOLDER" -name 'temp-*.bmp')
[ -n "$own" ] || fail "sway got no file of its own"
swaybg_shows() { pgrep -a -x swaybg | grep -qF -- "-i $own -m tile"; }
wait_until "$E2E_PATIENCE" swaybg_shows || fail "no swaybg shows $own tiled: $(pgrep -a -x swaybg)"
shot() {
  WAYLAND_DISPLAY=$SESSION/run/wayland-1 grim "$WORK/sway.png" 2>/dev/null &&
    compare same "$WORK/sway.png" "$TEMP_BMP" --at 0,0 >/dev/null 2>&1
}
wait_until "$E2E_PATIENCE" shot || fail "the screenshot does not show the bitmap from the top-left"
cp "$WORK/sway.png" "$SHOTS/wayland_session.png"

# The fit: the output's size comes from the compositor, with no toolkit.
set_setting Magnify true
[ "$(id -u)" -ne 0 ] || chown -R nobody "$XDG_CONFIG_HOME"
second "$WORK/pictures/wide.jpg"
[ "$SECOND_RC" -eq 0 ] || fail "the fit ended with $SECOND_RC: $(cat "$WORK/second.err")"
[ ! -s "$WORK/second.err" ] || fail "the fit printed: $(cat "$WORK/second.err")"
compare size "$TEMP_BMP" 320 240 || fail "the fit is not the output's size"

is_running "$RESIDENT" || fail "the resident program ended: $(cat "$WORK/resident.err")"
stop_resident() {
  kill -TERM "$RESIDENT"
  wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "the resident program did not end on SIGTERM"
}
stop_resident

# --- with XWayland beside the compositor -----------------------------------------
session_env+=(DISPLAY="$XWAYLAND")
start_in_session
wait_until "$E2E_PATIENCE" maps_hold libQt6WaylandClient || fail "with XWayland: not on Wayland"
is_running "$RESIDENT" || fail "with XWayland: the resident ended: $(cat "$WORK/resident.err")"
! grep -q libqxcb "/proc/$RESIDENT/maps" || fail "with XWayland: Qt's X platform was loaded"
set_setting Magnify false
[ "$(id -u)" -ne 0 ] || chown -R nobody "$XDG_CONFIG_HOME"
second "$WORK/pictures/a.jpg"
[ "$SECOND_RC" -eq 0 ] || fail "with XWayland: the second start ended with $SECOND_RC"
[ ! -s "$WORK/second.err" ] || fail "with XWayland: the second start printed: $(cat "$WORK/second.err")"
! DISPLAY=$XWAYLAND xprop -root _XROOTPMAP_ID | grep -q 'PIXMAP' ||
  fail "with XWayland: the X root window got a wallpaper nobody sees"
stop_resident
# A compositor that does not answer: XWayland, with no complaint from Qt.
start_in_session WAYLAND_DISPLAY=no-such-wayland
wait_until "$E2E_PATIENCE" maps_hold libqxcb || fail "a silent compositor: not on X"
is_running "$RESIDENT" || fail "a silent compositor: the resident ended: $(cat "$WORK/resident.err")"
! grep -q 'wl_display\|wayland' "$WORK/resident.err" ||
  fail "a silent compositor: Qt complained: $(cat "$WORK/resident.err")"
stop_resident
# The user's own choice stands.
start_in_session QT_QPA_PLATFORM=xcb
wait_until "$E2E_PATIENCE" maps_hold libqxcb || fail "QT_QPA_PLATFORM=xcb: not on X"
is_running "$RESIDENT" || fail "QT_QPA_PLATFORM=xcb: the resident ended: $(cat "$WORK/resident.err")"
! grep -q libQt6WaylandClient "/proc/$RESIDENT/maps" || fail "QT_QPA_PLATFORM=xcb: on Wayland"
stop_resident
echo "ok: a Wayland session, with X beside it or not, runs the program resident on Wayland and takes its pictures"
