#!/usr/bin/env bash
# The resident program in a StatusNotifierItem host: xfce4-panel with only
# its systray plugin, on a D-Bus session of its own. The item registers with
# the panel's watcher and exports its popup menu over dbusmenu (the same
# items as the popup menu, refreshed when it opens); the panel draws that
# menu on a right click and Enter there applies the picture chosen; so does
# a click sent over dbusmenu by hand; a left click (Activate) and
# ContextMenu open the program's own menu at the x, y they name; the middle
# button (SecondaryActivate) restores the recorded wallpaper (here: a message
# that there is none); 終了 chosen in the exported menu ends the program. A
# panel started again, and one started after the program, get the item, and
# only it: no XEmbed icon of ours beside it.
# Screenshots of the panel's menu go to screenshots/ beside the executable.
source "$(dirname "$0")/lib.sh"
e2e_run_under_xvfb "$@"
e2e_init "$@"
for tool in xfce4-panel dbus-daemon gdbus dbus-send; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
XFCONFD=$(ls /usr/lib/*/xfce4/xfconf/xfconfd 2>/dev/null | head -1)
[ -x "$XFCONFD" ] || fail "xfconfd is not installed"
"$PYTHON" -c 'from gi.repository import GLib' 2>/dev/null || fail "python3-gi is not installed"
make_pictures
SHOTS=$(dirname "$QUILLOBE")/screenshots
mkdir -p "$SHOTS" "$WORK/user" "$(dirname "$SETTINGS")"
cp "$WORK/pictures/b.bmp" "$WORK/user/"
printf '[Settings]\nfoldername=%s/user/\nShowRecent=true\n' "$WORK" >"$SETTINGS"
export XDG_CACHE_HOME=$WORK/cache
unset SESSION_MANAGER

# One panel along the top holding the systray plugin alone.
PANEL_CONFIG=$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml
mkdir -p "$PANEL_CONFIG"
cat >"$PANEL_CONFIG/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML

# A session bus of our own, with xfconfd on it for the panel's settings.
start_session_bus "$WORK/bus"
"$XFCONFD" >"$WORK/xfconfd.log" 2>&1 &
E2E_PIDS+=($!)
xfconf_up() {
  gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.NameHasOwner org.xfce.Xfconf 2>/dev/null | grep -q true
}
wait_until "$E2E_PATIENCE" xfconf_up || fail "xfconfd did not start: $(cat "$WORK/xfconfd.log")"
# The panel runs its plugin in a process of its own: both in one group,
# ended together.
PANEL=""
end_panel() { [ -z "$PANEL" ] || kill -KILL -- "-$PANEL" 2>/dev/null || true; }
trap 'end_panel; e2e_cleanup' EXIT
start_panel() {
  setsid xfce4-panel --disable-wm-check >"$WORK/panel.log" 2>&1 &
  PANEL=$!
  E2E_PIDS+=("$PANEL")
  wait_until "$E2E_PATIENCE" host_registered ||
    fail "the panel registered no StatusNotifierHost: $(cat "$WORK/panel.log")"
}
stop_panel() {
  end_panel
  wait "$PANEL" 2>/dev/null || true
  watcher_gone() { ! watcher_property IsStatusNotifierHostRegistered >/dev/null; }
  wait_until "$E2E_PATIENCE" watcher_gone || fail "the panel's watcher stayed on the bus"
  PANEL=""
}

watcher() {  # watcher METHOD ARGS...: a call to the panel's StatusNotifierWatcher
  gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher "$@" 2>/dev/null
}
watcher_property() { watcher -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1"; }
host_registered() { watcher_property IsStatusNotifierHostRegistered | grep -q true; }
start_panel

start_resident
# The item the program registered: its bus name, owned by the program.
our_item() {
  local name
  for name in $(watcher_property RegisteredStatusNotifierItems | grep -o "'[^'/]*/" | tr -d "'/"); do
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
      -m org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null |
      grep -q "uint32 $RESIDENT," && { echo "$name"; return 0; }
  done
  return 1
}
wait_until "$E2E_PATIENCE" our_item >/dev/null ||
  fail "the program registered no item with the watcher: $(watcher_property RegisteredStatusNotifierItems) $(cat "$WORK/resident.err")"
ITEM=$(our_item)
grep -q "notification area" "$WORK/resident.err" && fail "a host is there, yet: $(cat "$WORK/resident.err")"
item_property() {
  gdbus call --session -d "$ITEM" -o /StatusNotifierItem -m org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem "$1"
}
MENU_PATH=$(item_property Menu | grep -o "'/[^']*'" | tr -d "'")
[ -n "$MENU_PATH" ] && [ "$MENU_PATH" != /NO_DBUSMENU ] || fail "the item exports no menu: $(item_property Menu)"
item_property ToolTip | grep -q "'クイロブ'" || fail "the tip is not クイロブ: $(item_property ToolTip)"
item_property IconPixmap | grep -q '(64, 64,' || fail "the item has no icon: $(item_property IconPixmap | cut -c1-200)"

# The exported menu: the same items, in the same order, as the popup menu.
layout() {
  gdbus call --session -d "$ITEM" -o "$MENU_PATH" -m com.canonical.dbusmenu.GetLayout -- 0 -1 '[]' |
    "$PYTHON" "$E2E_DIR/dbusmenu_layout.py"
}
layout >"$WORK/layout.txt" || fail "GetLayout failed"
cut -f2- "$WORK/layout.txt" >"$WORK/layout.seen"
cat >"$WORK/layout.expected" <<EOF
壁紙	1	submenu
壁紙/ユーザー指定フォルダ	1	submenu
壁紙/ユーザー指定フォルダ/b.bmp	1	item
壁紙/標準設定	1	submenu
EOF
head -4 "$WORK/layout.seen" | cmp -s - "$WORK/layout.expected" ||
  fail "the exported menu does not start as the popup menu does: $(cat "$WORK/layout.seen")"
top_level() { awk -F'\t' '$1 !~ /\//' "$WORK/layout.seen"; }
printf '壁紙\t1\tsubmenu\n参照...\t1\titem\n-\t1\tseparator\n設定\t1\titem\nヘルプ\t1\titem\n終了\t1\titem\n' >"$WORK/top.expected"
top_level | cmp -s - "$WORK/top.expected" || fail "the exported menu's top level differs: $(top_level)"
for path in 壁紙/お気に入り 壁紙/個別設定壁紙 壁紙/最近の壁紙 壁紙/設定を復元; do
  grep -q "^$path	1	" "$WORK/layout.seen" || fail "no $path in the exported menu: $(cat "$WORK/layout.seen")"
done
# A list with nothing in it shows its placeholder, disabled.
grep -q "^壁紙/お気に入り/お気に入りはありません。	0	item$" "$WORK/layout.seen" ||
  fail "the favorites' placeholder is not there, disabled: $(cat "$WORK/layout.seen")"
item_id() { awk -F'\t' -v p="$1" '$2 == p { print $1; exit }' "$WORK/layout.txt"; }
# Calls with other arguments than they take are refused with InvalidArgs, and
# the item answers on.
for call in "$MENU_PATH com.canonical.dbusmenu.GetLayout string:x" \
  "$MENU_PATH com.canonical.dbusmenu.Event int32:1" \
  "$MENU_PATH com.canonical.dbusmenu.GetGroupProperties array:string:a array:string:b" \
  "/StatusNotifierItem org.kde.StatusNotifierItem.ContextMenu string:x string:y"; do
  # shellcheck disable=SC2086
  answer=$(dbus-send --session --print-reply --dest="$ITEM" $call 2>&1) &&
    fail "a wrong call was taken: $call: $answer"
  [[ $answer == *InvalidArgs* ]] || fail "a wrong call got no InvalidArgs: $call: $answer"
done
item_property Menu >/dev/null || fail "the item stopped answering after wrong calls"

# A real right click at the icon: the panel opens its menu window, drawn
# from the exported menu. The icon is the plugin's small window at the
# panel's left end.
plugin_process() {  # the panel's child that runs the plugin, named panel-1-systray
  local stat rest
  for stat in /proc/[0-9]*/stat; do
    stat=$(cat "$stat" 2>/dev/null) || continue
    rest=${stat##*) }
    rest=${rest#* }
    [ "${rest%% *}" = "$PANEL" ] && [[ $stat == *"systray)"* ]] && { echo "${stat%% *}"; return 0; }
  done
  return 1
}
PLUGIN=$(plugin_process) || fail "the panel runs no systray plugin"
plugin_windows() {  # the plugin's viewable windows, "ID W H X Y" each
  local w
  for w in $(xdotool search --onlyvisible --pid "$PLUGIN" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)" || continue
    echo "$w $WIDTH $HEIGHT $X $Y"
  done
}
icon_window() { plugin_windows | awk '$2 >= 16 && $2 <= 40 && $3 >= 16 && $3 <= 40 { print; exit }' | grep .; }
wait_until "$E2E_PATIENCE" icon_window >/dev/null || fail "no icon in the panel: $(plugin_windows)"
read -r ICON ICON_W ICON_H ICON_X ICON_Y <<<"$(icon_window)"
# Its menus: its other windows on the screen (it keeps a few small ones off it).
menu_windows() { plugin_windows | awk -v icon="$ICON" '$1 != icon && $2 > 5 && $3 > 5 && $4 >= 0 { print $1 }'; }
menu_window() { menu_windows | head -1 | grep .; }
menus_open() { [ "$(menu_windows | wc -l)" -eq "$1" ]; }
wait_settled || fail "the screen did not settle with the icon shown"
import -window root "$SHOTS/sni-tray.png"
xdotool mousemove 300 300 mousemove $((ICON_X + ICON_W / 2)) $((ICON_Y + ICON_H / 2)) click 3
wait_until "$E2E_PATIENCE" menu_window >/dev/null ||
  fail "the right button opened no menu: $(plugin_windows); $(cat "$WORK/panel.log")"
wait_settled || fail "the screen did not settle with the panel's menu open"
import -window root "$SHOTS/sni-menu.png"
# 壁紙 > ユーザー指定フォルダ, each level a menu window of its own.
xdotool key Down Right
wait_until "$E2E_PATIENCE" menus_open 2 || fail "Right on 壁紙 opened no submenu: $(plugin_windows)"
xdotool key Right
wait_until "$E2E_PATIENCE" menus_open 3 || fail "Right on ユーザー指定フォルダ opened no submenu: $(plugin_windows)"
wait_settled || fail "the screen did not settle with the panel's submenus open"
import -window root "$SHOTS/sni-menu-user-folder.png"
# Enter on b.bmp: the panel sends the click over dbusmenu.
xdotool key Return
wait_until "$E2E_PATIENCE" menus_open 0 || fail "Enter did not close the panel's menus: $(plugin_windows)"
wait_until "$E2E_PATIENCE" test -s "$TEMP_BMP" || fail "choosing the picture wrote no temp.bmp: $(cat "$WORK/resident.err")"
current_is() { [ "$(settings_value Settings CurrentFile)" = "$1" ]; }
wait_until "$E2E_PATIENCE" current_is "$WORK/user/b.bmp" || fail "CurrentFile not recorded"
# The history has it now, and the exported menu shows it once opened.
gdbus call --session -d "$ITEM" -o "$MENU_PATH" -m com.canonical.dbusmenu.AboutToShow -- 0 >/dev/null ||
  fail "AboutToShow was refused"
has_recent() { layout | grep -q "	壁紙/最近の壁紙/.*b\.bmp	1	item$"; }
wait_until "$E2E_PATIENCE" has_recent || fail "the exported menu lists no recent picture: $(layout)"

# A click sent over dbusmenu as a host sends it, on the recent picture.
click_item() {
  local id
  id=$(item_id "$1")
  [ -n "$id" ] || fail "no $1 in the exported menu"
  gdbus call --session -d "$ITEM" -o "$MENU_PATH" -m com.canonical.dbusmenu.Event -- \
    "$id" clicked '<int32 0>' 0 >/dev/null || fail "the click on $1 was refused"
}
layout >"$WORK/layout.txt"
RECENT=$(awk -F'\t' '$2 ~ /^壁紙\/最近の壁紙\/.*b\.bmp$/ { print $2; exit }' "$WORK/layout.txt")
rm "$TEMP_BMP"
click_item "$RECENT"
wait_until "$E2E_PATIENCE" test -s "$TEMP_BMP" || fail "the recent picture chosen over dbusmenu wrote no temp.bmp"

# A left click (Activate): the program opens its own menu at the pointer.
xdotool mousemove 300 300 mousemove $((ICON_X + ICON_W / 2)) $((ICON_Y + ICON_H / 2)) click 1
wait_until "$E2E_PATIENCE" some_window || fail "the left click opened no menu"
wait_settled || fail "the screen did not settle with the program's menu open"
import -window root "$SHOTS/sni-activate-menu.png"
xdotool key Escape
wait_until "$E2E_PATIENCE" no_window || fail "Esc did not close the program's menu"
# ContextMenu, which a host without dbusmenu sends, and Activate, which a
# host sends for a left click: the same menu, its corner at the x, y the host
# names, away from the pointer (still at the icon).
menu_place() {
  local w
  w=$(other_windows | head -1)
  [ -n "$w" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$w")"
  echo "$X $Y"
}
for call in "ContextMenu 300 200" "Activate 520 330"; do
  read -r method x y <<<"$call"
  gdbus call --session -d "$ITEM" -o /StatusNotifierItem -m "org.kde.StatusNotifierItem.$method" -- \
    "$x" "$y" >/dev/null || fail "$method was refused"
  wait_until "$E2E_PATIENCE" some_window || fail "$method opened no menu"
  wait_settled || fail "the screen did not settle with the menu $method opened"
  place=$(menu_place) || fail "the menu $method opened went"
  [ "$place" = "$x $y" ] || fail "$method at $x, $y opened the menu at $place"
  import -window root "$SHOTS/sni-$method-at.png"
  xdotool key Escape
  wait_until "$E2E_PATIENCE" no_window || fail "Esc did not close the menu $method opened"
done

# The middle button's call restores the recorded wallpaper; none is
# recorded (Save is 0), so a message box says so.
gdbus call --session -d "$ITEM" -o /StatusNotifierItem -m org.kde.StatusNotifierItem.SecondaryActivate -- 0 0 \
  >/dev/null || fail "SecondaryActivate was refused"
message_box() { xdotool search --onlyvisible --name '^クイロブ$' 2>/dev/null | head -1 | grep .; }
wait_until "$E2E_PATIENCE" message_box >/dev/null || fail "SecondaryActivate showed no message"
BOX=$(message_box)
focus_window "$BOX" || fail "the message box did not get the keyboard"
xdotool key Return
wait_until "$E2E_PATIENCE" window_gone "$BOX" || fail "Enter did not close the message box"

# The panel started again (as after a crash or a new login's panel): the
# item registers with its new watcher, and the panel draws it and its menu.
found_again() {  # after the panel started anew: its icon and the item
  wait_until "$E2E_PATIENCE" our_item >/dev/null || fail "$1: the item did not register"
  ITEM=$(our_item)
  PLUGIN=$(plugin_process) || fail "$1: the panel runs no systray plugin"
  wait_until "$E2E_PATIENCE" icon_window >/dev/null || fail "$1: no icon in the panel: $(plugin_windows)"
  layout >"$WORK/layout.txt" || fail "$1: GetLayout failed"
  cut -f2- "$WORK/layout.txt" >"$WORK/layout.seen"
  top_level | cmp -s - "$WORK/top.expected" || fail "$1: the exported menu's top level differs: $(top_level)"
}
stop_panel
start_panel
found_again "the panel restarted"
wait_settled || fail "the screen did not settle with the restarted panel"
import -window root "$SHOTS/sni-tray-restarted.png"

# 終了 chosen through the exported menu ends the program; its item goes.
click_item 終了
wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "終了 did not end the program"
item_gone() { ! watcher_property RegisteredStatusNotifierItems | grep -q "'$ITEM/"; }
wait_until "$E2E_PATIENCE" item_gone || fail "the item stayed registered after 終了"

# A program started before its panel: the panel that starts later gets the
# item, and only that one icon shows (no XEmbed icon of ours in its tray).
stop_panel
start_resident
start_panel
found_again "the panel started after the program"
wait_until "$E2E_PATIENCE" no_window || fail "an XEmbed icon of ours is shown beside the item: $(other_windows)"
wait_settled || fail "the screen did not settle with the later panel"
import -window root "$SHOTS/sni-tray-later-panel.png"
[ "$(plugin_windows | awk '$2 >= 16 && $2 <= 40 && $3 >= 16 && $3 <= 40' | wc -l)" -eq 1 ] ||
  fail "the panel shows more than one icon: $(plugin_windows)"
click_item 終了
wait_until "$E2E_PATIENCE" has_ended "$RESIDENT" || fail "終了 did not end the program started first"
echo "ok: the item registered, its exported menu listed, drawn by the panel, a picture applied through it, the left click's menu, ContextMenu and Activate at their x, y, the middle button's restore, a restarted panel and a later one, exit"
