# Shared by the end-to-end scripts (sourced, not a test itself).
# Each script is run as: bash SCRIPT.sh QUILLOBE_EXE PROBE_EXE, with
# QUILLOBE_WINE_DIR and QUILLOBE_FIXTURES set by CTest.
set -euo pipefail

QUILLOBE_EXE_BUILT="$1"
PROBE_EXE="$2"
E2E_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$E2E_DIR/../../wine/wine-env.sh"
FIXTURES="$QUILLOBE_WINE_DIR/fixtures"
SCRATCH="$QUILLOBE_WINE_DIR/e2e/$(basename "$0" .sh)"
SETTINGS_KEY='HKCU\Software\Quillobe\Settings'
DESKTOP_KEY='HKCU\Control Panel\Desktop'
STARTED_PIDS=()
# How long a condition may take to come true: long, so a busy machine (CI on
# two cores, suites run side by side) waits instead of failing. The waits end
# as soon as the condition holds.
E2E_PATIENCE=${E2E_PATIENCE:-60}
# The same in milliseconds, for the waits of the driver and the probe.
E2E_MS=$((E2E_PATIENCE * 1000))

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Ends what this script started, whatever happened: asked first, then killed.
# A failure shows what Wine said, since a silent step may be the one that broke.
cleanup() {
  local status=$? pid log
  if [ "$status" -ne 0 ]; then
    echo "exit $status; last command: $LAST_COMMAND" >&2
    for log in "$SCRATCH"/*.log; do
      [ -s "$log" ] && { echo "---- $log" >&2; tail -n 20 "$log" >&2; }
    done
  fi
  if [ "${#STARTED_PIDS[@]}" -gt 0 ]; then
    "$WINE" "$PROBE_EXE" close-window </dev/null >/dev/null 2>&1 || true
    for pid in "${STARTED_PIDS[@]}"; do
      wait_exit "$pid" 20 || kill "$pid" 2>/dev/null || true
    done
  fi
  # The screenshots where a person looks for them; when a run beside this
  # one has just put its own there, they stay in the scratch folder.
  if [ -n "${SHOTS_DEST:-}" ] && [ -d "$SHOTS" ]; then
    { rm -rf "$SHOTS_DEST" && mkdir -p "$(dirname "$SHOTS_DEST")" &&
      mv -T "$SHOTS" "$SHOTS_DEST"; } 2>/dev/null || true
  fi
}
LAST_COMMAND=""
trap 'LAST_COMMAND=$BASH_COMMAND' DEBUG
trap cleanup EXIT

rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"

# Copies the program into FOLDER (its own folder gets temp.bmp) and prints
# the copy's path.
install_exe() {
  mkdir -p "$1"
  cp "$QUILLOBE_EXE_BUILT" "$1/quillobe.exe"
  printf '%s' "$1/quillobe.exe"
}

wine_quiet() { "$WINE" "$@" </dev/null 2>>"$SCRATCH/wine.log"; }

# Wine's reg.exe has been seen to fail once, silently, right after another
# test's Wine programs ended: one more try before the test gives up.
reg_set() {  # KEY NAME TEXT
  wine_quiet reg add "$1" /v "$2" /t REG_SZ /d "$3" /f >/dev/null && return 0
  echo "reg add $1 $2 failed; trying again" >>"$SCRATCH/wine.log"
  sleep 0.5
  wine_quiet reg add "$1" /v "$2" /t REG_SZ /d "$3" /f >/dev/null
}

# By what reg.exe printed, not by its status: Wine's loader has been seen to
# abort a process on its way out, after its output was complete.
reg_get() {  # KEY NAME: the value's text, or nothing (exit 1) when it is absent
  local out
  out="$(wine_quiet reg query "$1" /v "$2" 2>/dev/null | tr -d '\r')" || true
  printf '%s\n' "$out" | grep -q "^ *$2 *REG_" || return 1
  printf '%s\n' "$out" | sed -n "s/^ *$2 *REG_[A-Z_]* *//p" | head -n1
}

# The value's text read through `reg export`, which keeps every character
# (reg query prints in the console's code page).
reg_get_unicode() {  # KEY NAME
  rm -f "$SCRATCH/export.reg"
  wine_quiet reg export "$1" "$(winpath "$SCRATCH/export.reg")" /y >/dev/null
  /usr/bin/python3 "$E2E_DIR/read_reg_export.py" "$SCRATCH/export.reg" "$2"
}

reset_registry() {
  wine_quiet reg delete 'HKCU\Software\Quillobe' /f >/dev/null 2>&1 || true
}

wait_exit() {  # PID SECONDS: 0 once the process has ended, 1 at the deadline
  local deadline=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
  wait "$1" 2>/dev/null || true
  return 0
}

# Starts EXE with no argument and waits until its hidden MainForm exists.
start_resident() {  # EXE
  "$WINE" "$1" </dev/null >>"$SCRATCH/resident.log" 2>&1 &
  RESIDENT_PID=$!
  STARTED_PIDS+=("$RESIDENT_PID")
  local rc=0
  wine_quiet "$PROBE_EXE" wait-window 60000 || rc=$?
  case "$rc" in
    0) ;;
    2) fail "MainForm is visible" ;;
    *) fail "no MainForm within 60 s (exit $rc)" ;;
  esac
}

# Runs EXE "PATH" (or EXE alone) as a second instance; it must end on its own.
apply_as_second() {  # EXE [WINDOWS_PATH]
  "$WINE" "$1" "${@:2}" </dev/null >>"$SCRATCH/second.log" 2>&1 &
  local pid=$!
  wait_exit "$pid" 60 || { kill "$pid" 2>/dev/null; fail "the second instance did not end within 60 s"; }
  kill -0 "$RESIDENT_PID" 2>/dev/null || fail "the resident instance ended when the second one did"
}

stop_resident() {
  wine_quiet "$PROBE_EXE" close-window
  wait_exit "$RESIDENT_PID" 30 || fail "the resident instance did not end after WM_CLOSE"
}

expect_eq() {  # WHAT ACTUAL EXPECTED
  [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"
}

check_bitmap() { /usr/bin/python3 "$E2E_DIR/check_bitmap.py" "$@" || fail "check_bitmap $*"; }
