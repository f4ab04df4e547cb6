#!/usr/bin/env bash
# The resident program's item in waybar's tray, sway's bar: headless sway
# (as an unprivileged user when run as root, since sway refuses root) runs
# waybar with its tray alone; both meet the program on a D-Bus session of
# our own. The item registers with waybar's watcher and the bar draws its
# icon. The program itself draws on the X server of the test.
# A screenshot of the bar goes to screenshots/ beside the executable.
source "$(dirname "$0")/lib.sh"
e2e_run_under_xvfb "$@"
e2e_init "$@"
for tool in sway waybar grim dbus-daemon gdbus; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
SHOTS=$(dirname "$QUILLOBE")/screenshots
mkdir -p "$SHOTS"
SWAY=$WORK/sway
mkdir -p "$SWAY/run" "$SWAY/home/.config/waybar"
chmod 755 "$WORK" "$SWAY"
chmod 700 "$SWAY/run" "$SWAY/home"

# A session bus that sway's user may use too.
start_session_bus "$SWAY/bus"

printf 'output HEADLESS-1 mode 640x120\nxwayland disable\nbar {\n  swaybar_command waybar\n}\n' \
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
echo "ok: the item registered with waybar's watcher and drawn in its tray"
