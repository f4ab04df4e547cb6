#!/usr/bin/env bash
# The resident program's item in waybar's tray, sway's bar: headless sway
# (as an unprivileged user when run as root, since sway refuses root) runs
# waybar with its tray alone; both meet the program on a D-Bus session of
# our own. The item registers with waybar's watcher and the bar draws its
# icon. The program itself draws on the X server of the test.
# Headless sway has no input device: a virtual pointer of our own (the
# second argument) clicks the icon. A right click opens waybar's menu, read
# over dbusmenu, and the picture chosen there through two submenus is
# applied; a left click (Activate) opens the program's own menu.
# Screenshots of the bar and the menus go to screenshots/ beside the
# executable.
source "$(dirname "$0")/lib.sh"
e2e_run_under_xvfb "$@"
e2e_init "$@"
pointer_init "$@"
for tool in sway waybar grim dbus-daemon gdbus; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
"$PYTHON" -c 'import PIL' 2>/dev/null || fail "python3-pil is not installed"
make_pictures
SHOTS=$(dirname "$QUILLOBE")/screenshots
mkdir -p "$SHOTS" "$WORK/user" "$(dirname "$SETTINGS")"
cp "$WORK/pictures/b.bmp" "$WORK/user/"
printf '[Settings]\nfoldername=%s/user/\n' "$WORK" >"$SETTINGS"
SWAY=$WORK/sway
mkdir -p "$SWAY/run" "$SWAY/home/.config/waybar"
chmod 755 "$WORK" "$SWAY"
chmod 700 "$SWAY/run" "$SWAY/home"

# A session bus that sway's user may use too.
start_session_bus "$SWAY/bus"

printf 'output HEADLESS-1 mode 640x480\nxwayland disable\nbar {\n  swaybar_command waybar\n}\n' \
  >"$SWAY/config"
cat >"$SWAY/home/.config/waybar/config" <<'JSON'
{"layer": "top", "position": "top", "height": 30, "modules-right": ["tray"],
 "tray": {"icon-size": 22, "spacing": 4}}
JSON
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody "$SWAY/run" "$SWAY/home"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
# waybar is sway's child: it goes with sway.
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$SWAY/home" XDG_CONFIG_HOME="$SWAY/home/.config" \
  XDG_RUNTIME_DIR="$SWAY/run" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  "${as_user[@]}" sway -c "$SWAY/config" >"$SWAY/log" 2>&1 &
E2E_PIDS+=("$!")
SWAY_PID=$!
end_sway() { kill -TERM "$SWAY_PID" 2>/dev/null && wait_until 10 has_ended "$SWAY_PID" || true; }
trap 'end_sway; e2e_cleanup' EXIT

watcher_property() {
  gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher \
    -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1" 2>/dev/null
}
host_registered() { watcher_property IsStatusNotifierHostRegistered | grep -q true; }
wait_until "$E2E_PATIENCE" host_registered || fail "waybar registered no StatusNotifierHost: $(cat "$SWAY/log")"
shoot() { WAYLAND_DISPLAY=$SWAY/run/wayland-1 grim "$1"; }

start_resident
our_item() {
  local name
  for name in $(watcher_property RegisteredStatusNotifierItems | grep -o "'[^'/]*/" | tr -d "'/"); do
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
      -m org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null |
      grep -q "uint32 $RESIDENT," && return 0
  done
  return 1
}
wait_until "$E2E_PATIENCE" our_item || fail "the program registered no item with waybar: $(cat "$WORK/resident.err")"
# The bar's right end, where the tray is, shows the icon: there the bar
# is not as plain as in its middle, where nothing is.
icon_drawn() {
  shoot "$WORK/bar.png" && "$PYTHON" - "$WORK/bar.png" <<'PY'
import sys
from PIL import Image
bar = Image.open(sys.argv[1]).convert("RGB")
plain = bar.getpixel((320, 15))
tray = bar.crop((600, 2, 640, 28)).getdata()
sys.exit(0 if sum(1 for p in tray if p != plain) > 200 else 1)
PY
}
wait_until "$E2E_PATIENCE" icon_drawn || fail "waybar's tray shows no icon: $(cat "$SWAY/log")"
cp "$WORK/bar.png" "$SHOTS/waybar-tray.png"
read -r ICON_X ICON_Y <<<"$(tray_icon_middle "$WORK/bar.png" 560 640 4 24)"

start_pointer "$SWAY/run/wayland-1" 640 480
# rest_on_first_row X Y W H BEFORE [SKIP...]: the pointer on the first row
# of that menu until a submenu appears beside it (as BOX). GTK takes a row
# moved onto toward a submenu only once the pointer moves on it again, so
# it moves a pixel now and then, as a hand does.
rest_on_first_row() {
  local x=$(($1 + $3 / 2)) y=$(($2 + 14)) before=$5
  shift 5
  pointer move "$x" "$y"
  nudged_open() {
    pointer move $((x + SECONDS % 2)) "$y"
    box_appeared "$before" "$@"
  }
  wait_until "$E2E_PATIENCE" nudged_open "$@"
}

# A right click: waybar opens its menu, drawn from the exported one.
pointer move 320 240
shoot "$WORK/before-menu.png"
pointer move "$ICON_X" "$ICON_Y"
pointer click right
wait_until "$E2E_PATIENCE" box_appeared "$WORK/before-menu.png" ||
  fail "the right click opened no menu in waybar: $(cat "$SWAY/log")"
sleep 0.3  # a menu's opening may be animated; the screenshot is for people
shoot "$SHOTS/waybar-menu.png"
read -r MX MY MW MH <<<"$BOX"
# 壁紙 > ユーザー指定フォルダ > b.bmp: each the first row of its menu, each
# submenu opened by resting on its row.
cp "$WORK/now.png" "$WORK/menu1.png"
rest_on_first_row "$MX" "$MY" "$MW" "$MH" "$WORK/menu1.png" "$MX" "$MY" $((MX + MW)) $((MY + MH)) ||
  fail "resting on 壁紙 opened no submenu"
read -r SX SY SW SH <<<"$BOX"
cp "$WORK/now.png" "$WORK/menu2.png"
# Only the menu rested on is left out: the next may open over the one before.
rest_on_first_row "$SX" "$SY" "$SW" "$SH" "$WORK/menu2.png" "$SX" "$SY" $((SX + SW)) $((SY + SH)) ||
  fail "resting on ユーザー指定フォルダ opened no submenu"
read -r TX TY TW TH <<<"$BOX"
sleep 0.3
shoot "$SHOTS/waybar-menu-user-folder.png"
pointer move $((TX + TW / 2)) $((TY + 14))
pointer click left
wait_until "$E2E_PATIENCE" test -s "$TEMP_BMP" ||
  fail "b.bmp chosen in waybar's menu wrote no temp.bmp: $(cat "$WORK/resident.err")"
current_is() { [ "$(settings_value Settings CurrentFile)" = "$1" ]; }
wait_until "$E2E_PATIENCE" current_is "$WORK/user/b.bmp" || fail "CurrentFile not recorded"
menu_gone() { pointer_shot "$WORK/now.png" && ! "$PYTHON" "$E2E_DIR/screen_box.py" "$WORK/before-menu.png" "$WORK/now.png" >/dev/null; }
wait_until "$E2E_PATIENCE" menu_gone || fail "waybar's menu stayed open after the choice"

# A left click: Activate, and the program opens its own menu (on the X
# server it draws on).
pointer move "$ICON_X" "$ICON_Y"
pointer click left
wait_until "$E2E_PATIENCE" some_window || fail "the left click opened no menu"
wait_settled || fail "the screen did not settle with the program's menu open"
import -window root "$SHOTS/waybar-activate-menu.png"
xdotool key Escape
wait_until "$E2E_PATIENCE" no_window || fail "Esc did not close the program's menu"
echo "ok: the item registered with waybar's watcher and drawn in its tray; a right click there opened waybar's menu, and b.bmp chosen in it applied; a left click opened the program's menu"
