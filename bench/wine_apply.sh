#!/usr/bin/env bash
# The Windows column of the apply benchmark: the same apply as bench/run.sh
# (a 6000x4000 JPEG fitted with margins onto a 3840x2160 work area until
# temp.bmp is written, each start a second instance beside a resident one)
# timed for quillobe.exe under Wine and the Linux build side by side (both
# decode with libjpeg-turbo, in bands on threads, reduced where the fit
# allows), with the cost of starting any program under Wine as its own row.
# The Windows apply, less that start, is held to 1.5 times the Linux one.
#   bench/wine_apply.sh [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-10}"
cd "$root"
cmake --preset linux >/dev/null
cmake --build build/linux -j "$(nproc)" --target quillobe make_bench_jpeg >/dev/null
cmake --preset windows >/dev/null
cmake --build build/windows -j "$(nproc)" --target quillobe quillobe_probe >/dev/null

work=$(mktemp -d)
export QUILLOBE_WINE_DIR="$work/wine" QUILLOBE_WINE_SCREEN=3840x2160x24
cleanup() {
  [ -n "${resident:-}" ] && kill "$resident" 2>/dev/null && wait "$resident" 2>/dev/null
  tests/wine/prefix-down.sh "$QUILLOBE_WINE_DIR" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

build/linux/bench/make_bench_jpeg "$work/p444.jpg" 6000 4000 90 444
build/linux/bench/make_bench_jpeg "$work/p420.jpg" 6000 4000 85 420

# One display and one Wine session for both programs.
tests/wine/prefix-up.sh "$QUILLOBE_WINE_DIR" >/dev/null
source tests/wine/wine-env.sh
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }
probe="build/windows/tests/e2e/quillobe_probe.exe"

mkdir -p "$work/win"
cp build/windows/quillobe.exe "$work/win/quillobe.exe"
for setting in "Magnify true" "NoMargin false"; do
  set -- $setting
  "$WINE" reg add 'HKCU\Software\Quillobe\Settings' /v "$1" /t REG_SZ /d "$2" /f >/dev/null 2>&1
done
"$WINE" "$work/win/quillobe.exe" </dev/null >/dev/null 2>&1 &
wine_resident=$!
"$WINE" "$probe" wait-window 60000 </dev/null >/dev/null 2>&1

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME/quillobe" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[Settings]\nMagnify=true\nNoMargin=false\n' >"$XDG_CONFIG_HOME/quillobe/settings.ini"
build/linux/quillobe &
resident=$!
for _ in $(seq 100); do [ -e "$XDG_RUNTIME_DIR/quillobe.lock" ] && break; sleep 0.05; done

echo "Wine: $("$WINE" --version 2>/dev/null), screen $QUILLOBE_WINE_SCREEN, $runs runs each"
for jpeg in "$work/p444.jpg" "$work/p420.jpg"; do
  name=$(basename "$jpeg" .jpg)
  hyperfine --style none --warmup 2 --runs "$runs" --export-json "$work/$name.json" \
    -n "linux" "build/linux/quillobe $jpeg" \
    -n "windows-wine" "'$WINE' '$work/win/quillobe.exe' '$(winpath "$jpeg")'" \
    -n "wine-start" "'$WINE' '$probe' acp" >/dev/null
  echo "== $name ($(du -h "$jpeg" | cut -f1))"
  /usr/bin/python3 - "$work/$name.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
linux = results["linux"]["median"]
start = results["wine-start"]["median"]
for name, r in results.items():
    print(f'  {name:13} median {r["median"]*1000:8.1f} ms  x{r["median"]/linux:5.2f} linux')
apply = results["windows-wine"]["median"] - start
print(f'  windows-wine less wine-start: {apply*1000:.1f} ms  x{apply/linux:5.2f} linux (target 1.5)')
PY
done
ls -l "$work/win/temp.bmp" "$XDG_DATA_HOME/quillobe/temp.bmp" | awk '{print "temp.bmp:", $5, "bytes"}'
"$WINE" "$probe" close-window </dev/null >/dev/null 2>&1 || true
for _ in $(seq 100); do kill -0 "$wine_resident" 2>/dev/null || break; sleep 0.1; done
