# Shared by the Linux end-to-end scripts (sourced, not run): a scratch folder
# with XDG folders of its own, a virtual X server of its own, test pictures,
# polling with a deadline, and the end of every process a script started.
#
# A script calls: e2e_init "$@"   (its first argument is the quillobe executable)

set -euo pipefail

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The system Python, which has PIL.
PYTHON=${QUILLOBE_E2E_PYTHON:-/usr/bin/python3}
E2E_PIDS=()
# How long a condition may take to come true: long, so a busy machine (CI
# on two cores, suites run side by side) waits instead of failing. The
# waits end as soon as the condition holds.
E2E_PATIENCE=${E2E_PATIENCE:-60}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

e2e_cleanup() {
  local pid
  for pid in "${E2E_PIDS[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "${WORK:-}" ]; then rm -rf "$WORK"; fi
}

# Runs the calling script again under its own X server (1024x768, 24 bits),
# which keeps its state when the last client leaves, as a desktop does.
e2e_run_under_xvfb() {
  if [ -z "${QUILLOBE_E2E_UNDER_XVFB:-}" ]; then
    export QUILLOBE_E2E_UNDER_XVFB=1
    exec "$E2E_DIR/../../with-xvfb.sh" "-screen 0 1024x768x24 -noreset" bash "$0" "$@"
  fi
}

e2e_init() {
  QUILLOBE=$(realpath "${1:?usage: $0 path/to/quillobe}")
  [ -x "$QUILLOBE" ] || fail "no executable at $QUILLOBE"
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/quillobe-e2e.XXXXXX")
  trap e2e_cleanup EXIT
  export XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_RUNTIME_DIR=$WORK/run
  # The desktop the tests run on is never the one they change.
  unset XDG_CURRENT_DESKTOP DESKTOP_SESSION SWAYSOCK WAYLAND_DISPLAY
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$WORK/pictures"
  chmod 700 "$XDG_RUNTIME_DIR"
  SETTINGS=$XDG_CONFIG_HOME/quillobe/settings.ini
  PROGRAM_FOLDER=$XDG_DATA_HOME/quillobe
  TEMP_BMP=$PROGRAM_FOLDER/temp.bmp
}

# wait_until SECONDS COMMAND...: polls COMMAND until it succeeds; false when
# the deadline passes first.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# The screen as raw pixels in FILE (no time stamps, unlike a PNG's).
capture_screen() { import -window root -depth 8 "rgb:$1" 2>/dev/null; }

# wait_settled: until two captures in a row are the same, so a window that
# has just appeared is drawn before it is looked at.
wait_settled() {
  local deadline=$((SECONDS + E2E_PATIENCE))
  capture_screen "$WORK/settle.a" || return 1
  while :; do
    capture_screen "$WORK/settle.b" || return 1
    cmp -s "$WORK/settle.a" "$WORK/settle.b" && return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
    mv "$WORK/settle.b" "$WORK/settle.a"
  done
}

# wait_changed_from FILE: until the screen differs from a capture_screen
# FILE taken before an input, i.e. the program has drawn what it did with it.
wait_changed_from() {
  screen_differs() { capture_screen "$WORK/changed" && ! cmp -s "$1" "$WORK/changed"; }
  wait_until "$E2E_PATIENCE" screen_differs "$1"
}

# A window destroyed, not only hidden: the program has left the code that
# showed it (a modal dialog's loop ignores clicks elsewhere until then).
# click_twips X Y: a click at X, Y twips from the top-left of the window
# whose place `xdotool getwindowgeometry --shell` left in X and Y: 15 twips
# to a logical pixel at 96 DPI, times Qt's scale (the screen counts device
# pixels).
click_twips() {
  local at
  at=$(awk -v x="$1" -v y="$2" -v left="$X" -v top="$Y" -v scale="${QT_SCALE_FACTOR:-1}" \
    'BEGIN { printf "%d %d", left + x / 15 * scale, top + y / 15 * scale }')
  # shellcheck disable=SC2086 # two numbers
  xdotool mousemove $at click 1
}
window_gone() { ! xwininfo -id "$1" >/dev/null 2>&1; }

# focus_window WINDOW: gives WINDOW the keyboard and waits until it has it,
# so the keys sent next reach it.
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
focus_window() {
  xdotool windowfocus "$1" 2>/dev/null || true
  wait_until "$E2E_PATIENCE" has_focus "$1"
}

# Takes the lock for a moment: only while no instance is starting.
lock_is_free() { flock -n "$XDG_RUNTIME_DIR/quillobe.lock" true 2>/dev/null; }
main_form_of() { xdotool search --pid "$1" --name '^MainForm$' >/dev/null 2>&1; }
is_running() { kill -0 "$1" 2>/dev/null; }
has_ended() { ! kill -0 "$1" 2>/dev/null; }

# Starts the first instance with no argument; RESIDENT is its process id.
start_resident() {
  "$QUILLOBE" >"$WORK/resident.out" 2>"$WORK/resident.err" &
  RESIDENT=$!
  E2E_PIDS+=("$RESIDENT")
  resident_up() { main_form_of "$RESIDENT" || has_ended "$RESIDENT"; }
  wait_until "$E2E_PATIENCE" resident_up ||
    fail "the first instance made no MainForm window: $(cat "$WORK/resident.err")"
  is_running "$RESIDENT" || fail "the first instance ended: $(cat "$WORK/resident.err")"
}

# start_resident_in_tray: a real notification area (trayer, an XEmbed tray)
# at the top right, then the first instance; ICON is its docked icon.
start_resident_in_tray() {
  command -v trayer >/dev/null || fail "trayer is not installed"
  trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
    --SetDockType true --transparent false --tint 0x808080 >"$WORK/trayer.log" 2>&1 &
  E2E_PIDS+=($!)
  wait_until "$E2E_PATIENCE" xdotool search --class trayer >/dev/null || fail "trayer did not start"
  start_resident
  wait_until "$E2E_PATIENCE" tray_icon >/dev/null || fail "no icon in the tray: $(cat "$WORK/resident.err")"
  ICON=$(tray_icon)
}
# The docked icon: the program's one viewable window besides MainForm.
tray_icon() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$RESIDENT" 2>/dev/null); do
    [ "$(xdotool getwindowname "$w")" = MainForm ] || { echo "$w"; return 0; }
  done
  return 1
}

# The resident's viewable windows other than MainForm: its open menus, a
# dialog, an XEmbed icon.
other_windows() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$RESIDENT" 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" != MainForm ] && echo "$w"
  done
  return 0
}
some_window() { [ -n "$(other_windows)" ]; }
no_window() { [ -z "$(other_windows)" ]; }

# run_second ARGS...: a second instance, which must end by itself; its exit
# code in SECOND_RC, its stderr in $WORK/second.err.
run_second() {
  set +e
  timeout "$E2E_PATIENCE" "$QUILLOBE" "$@" >"$WORK/second.out" 2>"$WORK/second.err"
  SECOND_RC=$?
  set -e
  [ "$SECOND_RC" -ne 124 ] || fail "the second instance did not end within $E2E_PATIENCE seconds"
}

# make_pictures: a JPEG and a BMP of odd sizes with detail in every channel.
make_pictures() {
  "$PYTHON" - "$WORK/pictures" <<'PY'
import sys
from PIL import Image
folder = sys.argv[1]
def pattern(w, h):
    im = Image.new("RGB", (w, h))
    im.putdata([((x * 5 + y) % 256, (y * 3) % 256, (x * y) % 256)
                for y in range(h) for x in range(w)])
    return im
pattern(321, 203).save(folder + "/a.jpg", quality=92)
pattern(201, 133).save(folder + "/b.bmp")
pattern(640, 480).save(folder + "/wide.jpg", quality=92)
PY
}

# make_halves_with_the_fit: $WORK/pictures/halves.bmp, 400x200, its top half
# red (220,20,20) and its bottom half blue (20,20,220), exact colours so a
# fitted copy's pixels compare exactly; and the settings of the fit with margins.
make_halves_with_the_fit() {
  "$PYTHON" - "$WORK/pictures/halves.bmp" <<'PY'
import sys
from PIL import Image
im = Image.new("RGB", (400, 200), (220, 20, 20))
im.paste((20, 20, 220), (0, 100, 400, 200))
im.save(sys.argv[1])
PY
  mkdir -p "$(dirname "$SETTINGS")"
  printf '[Settings]\nMagnify=true\nNoMargin=false\n' >"$SETTINGS"
}

settings_value() {  # settings_value SECTION KEY: the raw value in settings.ini
  "$PYTHON" - "$SETTINGS" "$1" "$2" <<'PY'
import sys
path, section, key = sys.argv[1:]
current = None
for line in open(path, encoding="utf-8"):
    line = line.rstrip("\n")
    if line.startswith("["):
        current = line.strip("[]")
    elif current is not None and current.lower() == section.lower() and "=" in line:
        k, v = line.split("=", 1)
        if k.strip().lower() == key.lower():
            print(v)
            break
PY
}

compare() { "$PYTHON" "$E2E_DIR/compare.py" "$@"; }

# A pointer for a compositor with no input device (headless sway): the
# virtual pointer of tests/e2e/linux/wayland, the script's second argument.
pointer_init() {
  VPOINTER=$(realpath "${2:?usage: $0 path/to/quillobe path/to/virtual_pointer}")
  [ -x "$VPOINTER" ] || fail "no virtual pointer at $VPOINTER"
}
# start_pointer SOCKET WIDTH HEIGHT: adds the pointer to the seat of the
# compositor at SOCKET, whose output is WIDTH x HEIGHT; it lives until the
# script ends, so a menu opened with it stays open.
start_pointer() {
  POINTER_DISPLAY=$1
  coproc POINTER { WAYLAND_DISPLAY=$POINTER_DISPLAY exec "$VPOINTER" "$2" "$3" 2>"$WORK/pointer.err"; }
  E2E_PIDS+=("$POINTER_PID")
}
# pointer COMMAND: "move X Y", "click left" and the like, once the compositor has it.
pointer() {
  local answer=""
  echo "$*" >&"${POINTER[1]}" && read -r -t "$E2E_PATIENCE" answer <&"${POINTER[0]}" &&
    [ "$answer" = ok ] || fail "the virtual pointer did not take '$*': $(cat "$WORK/pointer.err")"
}
pointer_shot() { WAYLAND_DISPLAY=$POINTER_DISPLAY grim "$1"; }
# Takes the pointer off the seat again, and its cursor off the screen.
stop_pointer() {
  local fd=${POINTER[1]}
  exec {fd}>&-
  wait "$POINTER_PID" 2>/dev/null || true
}
# box_appeared BEFORE [SKIP...]: what appeared on the compositor's screen
# since the capture BEFORE (screen_box.py), as BOX="X Y W H"; the capture is
# $WORK/now.png.
box_appeared() {
  local before=$1
  shift
  pointer_shot "$WORK/now.png" && BOX=$("$PYTHON" "$E2E_DIR/screen_box.py" "$before" "$WORK/now.png" "$@")
}
# tray_icon_middle BAR.png LEFT RIGHT TOP BOTTOM: "X Y", the middle of what
# differs from the bar's plain middle within that part of it (a tray's icon).
tray_icon_middle() {
  "$PYTHON" - "$@" <<'PY'
import sys
from PIL import Image
bar = Image.open(sys.argv[1]).convert("RGB")
left, right, top, bottom = (int(v) for v in sys.argv[2:6])
plain = bar.getpixel((bar.width // 2, (top + bottom) // 2))
at = [(x, y) for x in range(left, right) for y in range(top, bottom) if bar.getpixel((x, y)) != plain]
if not at:
    sys.exit(1)
xs, ys = [p[0] for p in at], [p[1] for p in at]
print((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
PY
}

# start_session_bus DIR: a D-Bus session of the script's own, its socket in
# DIR, open to every user (a compositor that refuses root runs as another),
# with no services started on demand, so what runs on it is what the script
# started; exported as DBUS_SESSION_BUS_ADDRESS.
start_session_bus() {
  local bus
  mkdir -p "$1"
  chmod 755 "$1"
  cat >"$1/bus.conf" <<XML
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
XML
  bus=$(dbus-daemon --config-file="$1/bus.conf" --fork --print-address=1 --print-pid=1) ||
    fail "no session bus: dbus-daemon failed"
  export DBUS_SESSION_BUS_ADDRESS=${bus%%$'\n'*}
  E2E_PIDS+=("${bus##*$'\n'}")
  # Nothing asks for the accessibility bus, which is not there.
  export NO_AT_BRIDGE=1
}
