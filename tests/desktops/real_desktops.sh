#!/usr/bin/env bash
# The real executable on the Linux desktops that run here: GNOME's settings
# through the real gsettings (keyfile backend in the test's own folder),
# XFCE's through the real xfconfd on a bus of the test's own, and a real
# headless sway (as an unprivileged user when run as root) whose swaybg and
# screenshot show the picture. KDE Plasma cannot run here; the contract
# suite's stand-in plasmashell covers it.
source "$(dirname "$0")/../e2e/linux/lib.sh"
e2e_run_under_xvfb "$@"
e2e_init "$@"
make_pictures
P=$WORK/pictures

# The file a desktop's setting names must be one of ours, not temp.bmp,
# and hold what temp.bmp holds now.
set_setting() {  # set_setting KEY VALUE: in [Settings], before the next instance starts
  "$PYTHON" - "$SETTINGS" "$1" "$2" <<'PY'
import sys
path, key, value = sys.argv[1:]
lines = [l for l in open(path, encoding="utf-8").read().split("\n")
         if not l.lower().startswith(key.lower() + "=")]
lines.insert(lines.index("[Settings]") + 1, key + "=" + value)
open(path, "w", encoding="utf-8").write("\n".join(lines))
PY
}

check_own_file() {  # check_own_file PATH WHAT
  case "$1" in
    "$PROGRAM_FOLDER"/temp-[0-9]*.bmp) ;;
    *) fail "$2 names $1, not a file of its own" ;;
  esac
  cmp -s "$1" "$TEMP_BMP" || fail "$2: $1 does not hold the working bitmap"
  [ "$(find "$PROGRAM_FOLDER" -name 'temp-*.bmp' | wc -l)" -eq 1 ] ||
    fail "$2: more than one file of its own left"
}

# The first instance stays resident; each apply is a second one's, started
# in the desktop's environment.
start_resident

# --- GNOME -----------------------------------------------------------------
export XDG_CURRENT_DESKTOP=ubuntu:GNOME GSETTINGS_BACKEND=keyfile
run_second "$P/a.jpg"
[ "$SECOND_RC" -eq 0 ] || fail "GNOME: the second instance failed: $(cat "$WORK/second.err")"
uri=$(gsettings get org.gnome.desktop.background picture-uri)
[ "$(gsettings get org.gnome.desktop.background picture-options)" = "'centered'" ] ||
  fail "GNOME: the picture is not centred"
check_own_file "$("$PYTHON" -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.argv[1].strip("\x27")[7:]))' "$uri")" "GNOME picture-uri"
first_uri=$uri

# Without any display a second start still applies through gsettings: only
# the resident program and the X11 root need one.
set +e
env -u DISPLAY timeout 15 "$QUILLOBE" "$P/b.bmp" >"$WORK/second.out" 2>"$WORK/second.err"
rc=$?
set -e
[ "$rc" -eq 0 ] || fail "GNOME without a display: ended with $rc: $(cat "$WORK/second.err")"
uri=$(gsettings get org.gnome.desktop.background picture-uri)
[ "$uri" != "$first_uri" ] || fail "GNOME without a display: the wallpaper did not change"
compare same "$TEMP_BMP" "$P/b.bmp" || fail "GNOME without a display: temp.bmp is not the BMP"
first_uri=$uri

# The fit: a work-area-sized bitmap, tiled.
set_setting Magnify true
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1024, 738"
run_second "$P/wide.jpg"
[ "$SECOND_RC" -eq 0 ] || fail "GNOME fit: the second instance failed: $(cat "$WORK/second.err")"
[ "$(gsettings get org.gnome.desktop.background picture-options)" = "'wallpaper'" ] ||
  fail "GNOME: the fit is not tiled"
uri=$(gsettings get org.gnome.desktop.background picture-uri)
[ "$uri" != "$first_uri" ] || fail "GNOME: the same name for a new wallpaper"
check_own_file "$("$PYTHON" -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.argv[1].strip("\x27")[7:]))' "$uri")" "GNOME fit"
compare size "$TEMP_BMP" 1024 738 || fail "GNOME: the fit is not the work area's size"
unset GSETTINGS_BACKEND
xprop -root -remove _NET_WORKAREA

# --- XFCE ------------------------------------------------------------------
export XDG_CURRENT_DESKTOP=XFCE
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$WORK/bus.address" 4>"$WORK/bus.pid"
E2E_PIDS+=("$(cat "$WORK/bus.pid")")
DBUS_SESSION_BUS_ADDRESS=$(cat "$WORK/bus.address")
export DBUS_SESSION_BUS_ADDRESS
backdrop=/backdrop/screen0/monitorVirtual-1/workspace0
xfconf-query -c xfce4-desktop -p "$backdrop/last-image" -n -t string -s /usr/share/backgrounds/x.png
set_setting Magnify false
run_second "$P/b.bmp"
[ "$SECOND_RC" -eq 0 ] || fail "XFCE: the instance failed: $(cat "$WORK/second.err")"
style=1
[ "$(settings_value Desktop WallpaperStyle)" = 2 ] && style=3
[ "$(settings_value Desktop TileWallpaper)" = 1 ] && style=2
[ "$(xfconf-query -c xfce4-desktop -p "$backdrop/image-style")" = "$style" ] ||
  fail "XFCE: image-style is not $style, the style of the desktop values"
check_own_file "$(xfconf-query -c xfce4-desktop -p "$backdrop/last-image")" "XFCE last-image"

# Two monitors (RandR's, A on the screen's output): with the fit each
# monitorNAME of every workspace shows its own part, one made for B.
xrandr --setmonitor QUILLOBE-A 640/169x768/203+0+0 screen >/dev/null
xrandr --setmonitor QUILLOBE-B 384/101x512/135+640+0 none >/dev/null
xrandr --listmonitors | grep -q QUILLOBE-B || fail "XFCE: no two RandR monitors: $(xrandr --listmonitors)"
for w in 0 1; do
  xfconf-query -c xfce4-desktop -p "/backdrop/screen0/monitorQUILLOBE-A/workspace$w/last-image" \
    -n -t string -s /usr/share/backgrounds/x.png
done
set_setting Magnify true
run_second "$P/wide.jpg"
[ "$SECOND_RC" -eq 0 ] || fail "XFCE, two monitors: the instance failed: $(cat "$WORK/second.err")"
compare size "$TEMP_BMP" 1024 768 || fail "XFCE, two monitors: temp.bmp is not the layout's size"
a=$(xfconf-query -c xfce4-desktop -p /backdrop/screen0/monitorQUILLOBE-A/workspace0/last-image)
b=$(xfconf-query -c xfce4-desktop -p /backdrop/screen0/monitorQUILLOBE-B/workspace0/last-image)
compare size "$a" 640 768 || fail "XFCE: A's part $a is not A's size"
compare size "$b" 384 512 || fail "XFCE: B's part $b is not B's size"
[ "$(xfconf-query -c xfce4-desktop -p /backdrop/screen0/monitorQUILLOBE-A/workspace1/last-image)" = "$a" ] ||
  fail "XFCE: A's second workspace has not A's part"
[ "$(xfconf-query -c xfce4-desktop -p /backdrop/screen0/monitorQUILLOBE-B/workspace1/last-image)" = "$b" ] ||
  fail "XFCE: B's second workspace has not B's part"
compare same "$TEMP_BMP" "$a" --at 0,0 || fail "XFCE: A's part is not A's share of the layout"
compare same "$TEMP_BMP" "$b" --at 640,0 || fail "XFCE: B's part is not B's share of the layout"
[ "$(find "$PROGRAM_FOLDER" -name 'temp-*.bmp' | wc -l)" -eq 2 ] || fail "XFCE: older files were left"
xrandr --delmonitor QUILLOBE-B >/dev/null
xrandr --delmonitor QUILLOBE-A >/dev/null
set_setting Magnify false
unset DBUS_SESSION_BUS_ADDRESS

# --- sway --------------------------------------------------------------------
unset XDG_CURRENT_DESKTOP
sway_dir=$WORK/sway
mkdir -p "$sway_dir/run" "$sway_dir/home"
chmod 700 "$sway_dir/run" "$sway_dir/home"
# sway's user reads our bitmap.
chmod 755 "$WORK" "$XDG_DATA_HOME" "$PROGRAM_FOLDER"
chmod 644 "$TEMP_BMP"
printf 'output HEADLESS-1 mode 320x240\nxwayland disable\n' >"$sway_dir/config"
set_setting Pos 1  # tiled: the screenshot holds the bitmap from its top-left corner
set_setting Style 0
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$sway_dir/run" "$sway_dir/home"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$sway_dir/home" XDG_RUNTIME_DIR="$sway_dir/run" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  "${as_user[@]}" sway -c "$sway_dir/config" >"$sway_dir/log" 2>&1 &
E2E_PIDS+=("$!")
sway_socket() { ls "$sway_dir/run"/sway-ipc.*.sock 2>/dev/null | head -n 1; }
wait_until 20 sh -c "ls '$sway_dir/run'/sway-ipc.*.sock >/dev/null 2>&1" || fail "sway did not start: $(cat "$sway_dir/log")"
SWAYSOCK=$(sway_socket)
export SWAYSOCK
wait_until 20 swaymsg -t get_outputs >/dev/null || fail "sway does not answer"
run_second "$P/b.bmp"
[ "$SECOND_RC" -eq 0 ] || fail "sway: the instance failed: $(cat "$WORK/second.err")"
own=$(find "$PROGRAM_FOLDER" -name 'temp-*.bmp')
check_own_file "$own" "sway"
swaybg_shows() { pgrep -a -x swaybg | grep -qF -- "-i $own -m tile"; }
wait_until 20 swaybg_shows || fail "sway: no swaybg with $own tiled: $(pgrep -a -x swaybg)"
shot() {
  WAYLAND_DISPLAY=$sway_dir/run/wayland-1 grim "$WORK/sway.png" &&
    compare same "$WORK/sway.png" "$TEMP_BMP" --at 0,0 >/dev/null 2>&1
}
wait_until 20 shot || fail "sway: the screenshot does not show the bitmap from the top-left"
[ -z "$(settings_value Desktop Wallpaper)" ] || fail "sway: flags 0 recorded the wallpaper"
if [ -n "${QUILLOBE_E2E_SCREENSHOT:-}" ]; then cp "$WORK/sway.png" "$QUILLOBE_E2E_SCREENSHOT"; fi

# A second output right of the first: the fit gives each its own part, shown
# pixel for pixel where the output lies.
swaymsg create_output >/dev/null || fail "sway: no second output could be made"
# Both placed, or sway arranges the one without a place after the other.
swaymsg 'output HEADLESS-1 position 0 0; output HEADLESS-2 mode 200x160 position 320 0' \
  >/dev/null || fail "sway: the outputs took no place"
placed() {
  swaymsg -r -t get_outputs | "$PYTHON" -c '
import json, sys
rects = {o["name"]: o["rect"] for o in json.load(sys.stdin) if o.get("active")}
want = {"HEADLESS-1": (0, 0, 320, 240), "HEADLESS-2": (320, 0, 200, 160)}
sys.exit(0 if all(n in rects and (rects[n]["x"], rects[n]["y"], rects[n]["width"],
                                  rects[n]["height"]) == r for n, r in want.items()) else 1)'
}
wait_until 20 placed || fail "sway: the outputs are not side by side: $(swaymsg -t get_outputs)"
set_setting Magnify true
run_second "$P/wide.jpg"
[ "$SECOND_RC" -eq 0 ] || fail "sway, two outputs: the instance failed: $(cat "$WORK/second.err")"
compare size "$TEMP_BMP" 520 240 || fail "sway, two outputs: temp.bmp is not the layout's size"
parts=$(find "$PROGRAM_FOLDER" -name 'temp-*.bmp' | sort -V)
[ "$(echo "$parts" | wc -l)" -eq 2 ] || fail "sway, two outputs: not one part each: $parts"
first=$(echo "$parts" | head -n 1) second=$(echo "$parts" | tail -n 1)
compare size "$first" 320 240 || fail "sway: the first part is not its output's size"
compare size "$second" 200 160 || fail "sway: the second part is not its output's size"
two_shown() {
  WAYLAND_DISPLAY=$sway_dir/run/wayland-1 grim "$WORK/sway2.png" &&
    compare same "$WORK/sway2.png" "$first" --at 0,0 >/dev/null 2>&1 &&
    compare same "$WORK/sway2.png" "$second" --at 320,0 >/dev/null 2>&1
}
wait_until 20 two_shown || fail "sway: the outputs do not show their own parts: $(pgrep -a -x swaybg)"
set_setting Magnify false
is_running "$RESIDENT" || fail "the first instance ended"
kill -TERM "$RESIDENT"
wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "the first instance did not end on SIGTERM"
echo "ok: GNOME, XFCE (one monitor and two) and sway (one output and two) take the wallpaper from the real executable"
