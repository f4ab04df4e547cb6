#!/usr/bin/env bash
# The .deb from build to removal: builds it (cpack from the linux-app
# preset), checks it with lintian, installs it with apt in a fresh Debian 12
# root (made with mmdebstrap, run through chroot), starts the installed
# program there on a virtual X server of this machine, applies a picture with
# a second start, ends the program with SIGTERM, and removes the package
# again, checking that nothing of it is left. Needs root and the network
# (the fresh root's packages); takes a few minutes, so it is not part of CI.
#
#   scripts/check-package.sh [ROOT.tar]   # a tarball of a fresh root to reuse
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "check-package.sh: needs root (chroot)" >&2; exit 1; }
for tool in mmdebstrap lintian Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "check-package.sh: $tool is missing" >&2; exit 1; }
done

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { printf '\n== %s\n' "$*"; }

step "build the package"
cmake --preset linux-app >/dev/null
cmake --build build/app -j 6 --target quillobe >/dev/null
(cd build/app && rm -f quillobe_*.deb && cpack -G DEB >/dev/null)
deb=$(ls build/app/quillobe_*_amd64.deb)
dpkg-deb -c "$deb" | awk '{print $6}'

step "lintian"
lintian --tag-display-limit 0 --fail-on error "$deb"

work=$(mktemp -d /tmp/quillobe-package.XXXXXX)
root=$work/root

step "hardening"
# Bound at start (BIND_NOW, read-only relocations), executable and module
# alike, and built fortified: the executable calls the C library's checked
# variants; the module's calls have no size the compiler knows, so only its
# flags can show it.
dpkg-deb -x "$deb" "$work/unpacked"
grep -rqs -- '-D_FORTIFY_SOURCE=[23]' build/app/src/platform/linux/CMakeFiles/quillobe_qt.dir/flags.make ||
  fail "the Qt module was not built with _FORTIFY_SOURCE"
for file in "$work"/unpacked/usr/bin/quillobe "$work"/unpacked/usr/lib/*/quillobe/libquillobe-qt.so; do
  # Read whole first: grep -q ending early would fail the pipe.
  dynamic=$(readelf -d "$file")
  segments=$(readelf -lW "$file")
  symbols=$(readelf -sW --dyn-syms "$file")
  grep -q 'FLAGS.*\bNOW\b' <<<"$dynamic" || fail "not bound at start: $file"
  grep -q GNU_RELRO <<<"$segments" || fail "no read-only relocations: $file"
  [[ $file == */libquillobe-qt.so ]] || grep -Eq '__[a-z0-9_]+_chk@' <<<"$symbols" ||
    fail "not fortified: $file"
done
echo "bindnow, relro and fortify in the executable and the module"
xvfb=""
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  umount "$root/proc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

step "a fresh Debian 12 root"
mkdir -p "$root"
if [ -n "${1:-}" ]; then
  tar -C "$root" -xf "$1"
else
  mmdebstrap --quiet --variant=apt bookworm "$root" http://deb.debian.org/debian
fi
mount -t proc proc "$root/proc" 2>/dev/null || true
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

step "install with apt"
cp "$deb" "$root/tmp/quillobe.deb"
in_root apt-get update -qq
in_root DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/quillobe.deb >/dev/null
# The Qt module, in the program's private folder.
module=/$(cd "$root" && find usr/lib -path '*/quillobe/libquillobe-qt.so' -print -quit)
for file in /usr/bin/quillobe $module /usr/share/applications/quillobe.desktop \
  /usr/share/icons/hicolor/48x48/apps/quillobe.png /usr/share/doc/quillobe/copyright; do
  [ -e "$root$file" ] || fail "not installed: $file"
done
grep -qx 'Name=クイロブ' "$root/usr/share/applications/quillobe.desktop" || fail "menu entry name"
# shellcheck disable=SC2016 # dpkg-query's own fields
in_root dpkg-query -W -f='${Depends}\n${Recommends}\n' quillobe
# shellcheck disable=SC2016
[ "$(in_root dpkg-query -W -f='${Status}' xdg-utils)" = "install ok installed" ] ||
  fail "xdg-utils (ヘルプ's xdg-open) was not installed with the package"
if [ -d helpweb ]; then
  [ -e "$root/usr/share/quillobe/helpweb/index.htm" ] || fail "the help page is not installed"
fi

step "run the installed program"
# The chroot shares this machine's network: the display is reached by TCP.
display=:$((RANDOM % 400 + 500))
Xvfb "$display" -screen 0 1024x768x24 -listen tcp -ac -nolisten unix >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=127.0.0.1$display
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null || fail "the virtual X server did not start on $DISPLAY"
/usr/bin/python3 - "$root/tmp/a.bmp" <<'PY'
import sys
from PIL import Image
Image.new("RGB", (200, 100), (200, 40, 40)).save(sys.argv[1])
PY
run_env=(DISPLAY="$DISPLAY" XDG_RUNTIME_DIR=/tmp/run LANG=C.UTF-8)
mkdir -p "$root/tmp/run" && chmod 700 "$root/tmp/run"
# chroot and env exec the program: the process id is the program's.
chroot "$root" env -i PATH=/usr/bin:/bin HOME=/root "${run_env[@]}" quillobe \
  >"$work/resident.out" 2>"$work/resident.err" &
resident=$!
for _ in $(seq 100); do xdotool search --name '^MainForm$' >/dev/null 2>&1 && break; sleep 0.1; done
xdotool search --name '^MainForm$' >/dev/null || fail "no resident window: $(cat "$work/resident.err")"
kill -0 "$resident" || fail "the resident program ended: $(cat "$work/resident.err")"
grep -q "$module\$" "/proc/$resident/maps" || fail "the resident program has not loaded $module"
# A start that only applies loads no Qt library (the dynamic linker lists
# what it loads).
set +e
timeout 30 chroot "$root" env -i PATH=/usr/bin:/bin HOME=/root "${run_env[@]}" LD_DEBUG=files \
  quillobe /tmp/a.bmp 2>"$work/second.err"
rc=$?
set -e
[ "$rc" -eq 0 ] || fail "the second start ended with $rc: $(grep -v '^ *[0-9]*:' "$work/second.err")"
! grep -q 'file=.*\(libQt6\|libquillobe-qt\)' "$work/second.err" ||
  fail "the second start loaded Qt: $(grep 'file=.*Qt' "$work/second.err" | head -3)"
[ -s "$root/root/.local/share/quillobe/temp.bmp" ] || fail "no temp.bmp"
xprop -root _XROOTPMAP_ID | grep -q "pixmap id" || fail "the desktop did not change"
kill -TERM "$resident"
set +e
wait "$resident"
rc=$?
set -e
[ "$rc" -eq 0 ] || fail "the resident program ended with $rc on SIGTERM"
cat "$work/resident.err"

step "remove"
in_root DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quillobe >/dev/null
left=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\.||' | grep -v '/$' |
  while read -r file; do [ ! -e "$root$file" ] || echo "$file"; done)
[ -z "$left" ] || fail "left after removal: $left"
echo
echo "ok: the package builds, passes lintian, installs, runs and goes cleanly"
