#!/usr/bin/env bash
# The soak of the resident quillobe.exe under Wine: COUNT applies (10,000
# unless given) mixing the user-folder submenu of its popup menu, message
# 512 with 515 and second instances with a path, over good files and bad
# ones (a JPEG with a damaged header, one cut short, a file gone since
# start-up, a text file named .jpg), each checked: a good one becomes
# CurrentFile, a bad one is refused with a message and changes nothing.
# The program's GDI and USER objects must stay within 2 of where they were
# after a warm-up, and its private memory grow by less than 5 MB, read both
# inside the process (the driver's hook) and from /proc (anonymous memory of
# the Wine process). Not in CI: 10,000 take a while.
#   bench/wine_soak.sh [COUNT] [SAMPLE_EVERY]
set -euo pipefail
# Read whole before it runs: the script may change during a long run.
{
root="$(cd "$(dirname "$0")/.." && pwd)"
count="${1:-10000}"
sample="${2:-500}"
cd "$root"
cmake --preset windows >/dev/null
cmake --build build/windows -j 4 --target quillobe quillobe_probe quillobe_soak >/dev/null

work=$(mktemp -d)
# Copies, so a rebuild during a long run changes nothing under it.
tools="$work/tools"
mkdir -p "$tools"
cp build/windows/tests/e2e/{quillobe_probe.exe,quillobe_soak.exe,quillobe_driver_hook.dll} "$tools/"
export QUILLOBE_WINE_DIR="$work/wine"
cleanup() {
  local status=$?
  # A crashed second instance: Wine's backtrace of it.
  if [ "$status" -ne 0 ] && grep -q 'Unhandled' "$work/second-instances.log" 2>/dev/null; then
    grep -a -A 60 'Unhandled' "$work/second-instances.log" | head -n 80 >&2
  fi
  tests/wine/prefix-down.sh "$QUILLOBE_WINE_DIR" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
tests/wine/prefix-up.sh "$QUILLOBE_WINE_DIR" >/dev/null
source tests/wine/wine-env.sh
fixtures="$QUILLOBE_WINE_DIR/fixtures"
wine_quiet() { "$WINE" "$@" </dev/null 2>>"$work/wine.log"; }

# The user folder: its submenu lists every file at start-up; missing.jpg
# goes once the program is up.
user="$work/user"
mkdir -p "$user" "$work/program"
cp "$fixtures/photo.jpg" "$user/good.jpg"
cp "$fixtures/blocks.bmp" "$user/good.bmp"
cp "$fixtures/truncated.jpg" "$user/cut.jpg"
cp "$fixtures/text.jpg" "$user/notimage.jpg"
cp "$fixtures/photo.jpg" "$user/missing.jpg"
/usr/bin/python3 - "$fixtures/photo.jpg" "$user/damaged.jpg" <<'PY'
import random, sys
data = open(sys.argv[1], "rb").read()
noise = random.Random(14).randbytes(600)
open(sys.argv[2], "wb").write(data[:2] + noise + data[2 + len(noise):])
PY
cp build/windows/quillobe.exe "$work/program/quillobe.exe"
exe="$(winpath "$work/program/quillobe.exe")"
wine_quiet reg add 'HKCU\Software\Quillobe\Settings' /v foldername /t REG_SZ /d "$(winpath "$user")" /f >/dev/null
wine_quiet reg add 'HKCU\Software\Quillobe\Settings' /v Magnify /t REG_SZ /d true /f >/dev/null

"$WINE" "$work/program/quillobe.exe" </dev/null >>"$work/resident.log" 2>&1 &
resident=$!
wine_quiet "$tools/quillobe_probe.exe" wait-window 60000 || { echo "no MainForm" >&2; exit 1; }
rm "$user/missing.jpg"

files=()
for f in good.jpg damaged.jpg good.bmp cut.jpg missing.jpg notimage.jpg; do
  case "$f" in good.*) kind=good ;; missing.*) kind=gone ;; *) kind=bad ;; esac
  files+=("$kind:$(winpath "$user/$f")")
done
soak() { (cd "$work" && "$WINE" "$tools/quillobe_soak.exe" "$@" "$exe" "${files[@]}" </dev/null) | sed -u 's/\r$//'; }
# The Unix process Wine runs the program in is the one started here.
grep -q 'quillobe\.exe' "/proc/$resident/cmdline" || { echo "pid $resident is not the program" >&2; exit 1; }
anon_kb() { awk '/^RssAnon:/ {print $2}' "/proc/$resident/status"; }

# One round of every file by every way first: what the first applies load
# and keep (the decoder, the menus' bitmaps) is not a leak.
soak "$((3 * ${#files[@]}))" 1000 >/dev/null
anon_start=$(anon_kb)
start_s=$SECONDS
soak "$count" "$sample" | tee "$work/soak.txt"
anon_end=$(anon_kb)
kill -0 "$resident" 2>/dev/null || { echo "the resident program ended" >&2; exit 1; }

/usr/bin/python3 - "$work/soak.txt" "$anon_start" "$anon_end" "$count" "$((SECONDS - start_s))" <<'PY'
import sys
lines = [l.split() for l in open(sys.argv[1]) if l.strip()]
anon_start, anon_end, count, seconds = map(int, sys.argv[2:])
def figures(l):
    f = dict(zip(l[-8::2], map(int, l[-7::2])))
    return f["gdi"], f["user"], f["private"]
rows = [figures(l) for l in lines]
(g0, u0, p0), (g1, u1, p1) = rows[0], rows[-1]
gdi = [r[0] for r in rows]
user = [r[1] for r in rows]
refused = int(lines[-1][-1])
print(f"{count} applies in {seconds} s; second instances Wine would not start at the first try: {refused}")
pace = [int(l[l.index("ms-per-apply") + 1]) for l in lines if "ms-per-apply" in l]
if pace:
    print(f"ms per apply: first samples {pace[:3]}, last {pace[-3:]}, median {sorted(pace)[len(pace) // 2]}")
print(f"GDI objects  start {g0} end {g1} (min {min(gdi)} max {max(gdi)})")
print(f"USER objects start {u0} end {u1} (min {min(user)} max {max(user)})")
print(f"private memory {p0 / 2**20:.1f} MiB -> {p1 / 2**20:.1f} MiB ({(p1 - p0) / 2**20:+.2f} MiB);"
      f" anonymous resident {anon_start / 1024:.1f} MiB -> {anon_end / 1024:.1f} MiB"
      f" ({(anon_end - anon_start) / 1024:+.2f} MiB)")
bad = []
if max(abs(g - g0) for g in gdi) > 2: bad.append("GDI objects drifted by more than 2")
if max(abs(u - u0) for u in user) > 2: bad.append("USER objects drifted by more than 2")
if p1 - p0 >= 5 * 2**20: bad.append("private memory grew by 5 MB or more")
if (anon_end - anon_start) * 1024 >= 5 * 2**20: bad.append("anonymous memory grew by 5 MB or more")
for b in bad: print("FAIL:", b)
sys.exit(1 if bad else 0)
PY
wine_quiet "$tools/quillobe_probe.exe" close-window || true
for _ in $(seq 100); do kill -0 "$resident" 2>/dev/null || break; sleep 0.1; done
exit
}
