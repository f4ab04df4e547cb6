# Shared by the scripts that work the running program through its icon, its
# popup menu and its dialogs (sourced after common.bash, not a test itself).
# Such a script is run as: bash SCRIPT.sh QUILLOBE_EXE PROBE_EXE DRIVER_EXE SHOTS_DIR.
DRIVER_EXE="$(realpath "$3")"
# Absolute, so a script may start the program from another folder.
PROBE_EXE="$(realpath "$PROBE_EXE")"
# Taken in the session's scratch folder and moved to SHOTS_DIR at the end, so a
# run beside this one cannot remove or replace them while this one reads them.
SHOTS="$SCRATCH/screenshots"
SHOTS_DEST="$4"
BROWSE_TITLE='壁紙にする画像を選択'
RECENT_KEY='HKCU\Software\Quillobe\Recent'
FAVORITE_KEY='HKCU\Software\Quillobe\Favorite'
mkdir -p "$SHOTS"

# Writes many registry values with one Wine process: lines of
# KEY<TAB>NAME<TAB>TEXT on stdin, string values, every character kept.
reg_import() {
  /usr/bin/python3 -c '
import sys
keys = {}
for line in sys.stdin.read().splitlines():
    if line:
        key, name, text = line.split("\t", 2)
        keys.setdefault(key.replace("HKCU", "HKEY_CURRENT_USER", 1), []).append((name, text))
esc = lambda s: s.replace("\\", "\\\\").replace("\"", "\\\"")
out = ["Windows Registry Editor Version 5.00", ""]
for key, values in keys.items():
    out += ["[%s]" % key] + ["\"%s\"=\"%s\"" % (esc(n), esc(t)) for n, t in values] + [""]
open(sys.argv[1], "wb").write(("\r\n".join(out) + "\r\n").encode("utf-16"))
' "$SCRATCH/import.reg" || fail "could not write import.reg"
  wine_quiet reg import "$(winpath "$SCRATCH/import.reg")" >/dev/null || fail "reg import failed"
}

# The display has no window manager: Wine then draws the title bars itself,
# so a dialog's title shows on the screenshots.
reg_set 'HKCU\Software\Wine\X11 Driver' Decorated N

# The driver waits as long for each step to show.
export QUILLOBE_E2E_PATIENCE="$E2E_PATIENCE"

# The driver's complaints go to the test's output. Its status is the one it
# wrote itself when Wine's loader broke the process on its way out
# ("Inconsistency detected by ld.so", seen under load).
drive() {
  local status_file="$SCRATCH/driver.status.$BASHPID" rc=0
  rm -f "$status_file"
  QUILLOBE_DRIVER_STATUS="$(winpath "$status_file")" "$WINE" "$DRIVER_EXE" "$@" </dev/null || rc=$?
  if [ "$rc" -ne 0 ] && [ -s "$status_file" ]; then rc=$(cat "$status_file"); fi
  rm -f "$status_file"
  return "$rc"
}

screenshot() {  # NAME: the whole screen as SHOTS/NAME.png
  import -window root "$SHOTS/$1.png" || fail "no screenshot $1"
}

# Compares a menu as the driver prints it with the lines on stdin.
expect_menu() {  # WHAT ACTUAL
  local expected
  expected="$(cat)"
  if [ "$2" != "$expected" ]; then
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$2") >&2 || true
    fail "$1: the menu differs from the expected one (diff above: < expected, > shown)"
  fi
}

# A real click of the right button on the icon with that tip, which must
# open the popup menu; ICON_X and ICON_Y are where it clicked.
right_click_icon() {  # TIP
  local point
  point="$(drive icon-point "$1")" || fail "the place of the icon \"$1\" is unknown"
  read -r ICON_X ICON_Y <<<"$point"
  xdotool mousemove "$ICON_X" "$ICON_Y" click 3
  drive menu-opened "$E2E_MS" || fail "a right click on the icon opened no menu"
}

# Returns once the program has handled everything sent to it before: its
# popup menu opens only after every earlier message and handler is done.
sync_program() {
  drive menu-open >/dev/null || fail "the popup menu did not open"
  drive menu-escape || fail "Escape did not close the popup menu"
}

# The value's text, every character kept (reg query prints in the console's
# code page, so only plain ASCII survives it).
reg_text() {  # KEY NAME EXPECTED_LIKE
  if LC_ALL=C grep -q '[^ -~]' <<<"$3"; then
    reg_get_unicode "$1" "$2" 2>/dev/null || true
  else
    reg_get "$1" "$2" || true
  fi
}

wait_reg() {  # KEY NAME EXPECTED
  local deadline=$((SECONDS + E2E_PATIENCE)) value=""
  while :; do
    value="$(reg_text "$1" "$2" "$3")"
    [ "$value" = "$3" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || fail "$2 in $1: '$value' after $E2E_PATIENCE s, expected '$3'"
    sleep 0.1
  done
}

# Applies by a menu path and waits for CurrentFile to become WINDOWS_PATH.
choose_and_expect() {  # WINDOWS_PATH CAPTION...
  local expected="$1"
  shift
  drive menu-choose "$@" || fail "could not choose $*"
  wait_reg "$SETTINGS_KEY" CurrentFile "$expected"
}

# The history as stored, slot by slot: the values of file 1 to file N.
recent_files() {  # N
  local n
  rm -f "$SCRATCH/export.reg"
  wine_quiet reg export "$RECENT_KEY" "$(winpath "$SCRATCH/export.reg")" /y >/dev/null ||
    fail "no history stored"
  for n in $(seq "$1"); do
    /usr/bin/python3 "$E2E_DIR/read_reg_export.py" "$SCRATCH/export.reg" "file $n" || echo "(absent)"
  done
}

# The settings dialog's selected tab becomes N.
wait_tab() {
  local deadline=$((SECONDS + E2E_PATIENCE)) tab=""
  while :; do
    tab="$(drive form-tab | tr -d '\r')"
    [ "$tab" = "$1" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || fail "tab $tab selected, expected $1"
    sleep 0.1
  done
}
