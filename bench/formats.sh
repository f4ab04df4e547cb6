#!/usr/bin/env bash
# The other formats' apply: a 24 MP PNG (plain and interlaced), a 24 MP
# WebP and a 12 MP HEIC, made here from the benchmark's photographs, each
# fitted with margins onto a 3840x2160 work area by the real program (a
# second instance beside a resident one) and timed by turns beside the
# field's own command-line decoder of the same file: `pngtopnm`, `dwebp
# -ppm`, `heif-convert` (to raw y4m, its cheapest output). Prints medians,
# the ratio to that decoder, and peak memory.
#   bench/formats.sh [RUNS [CASE...]]   (cases: png png_interlaced webp heic)
#
# Notes on memory: the fit holds the decoded picture once (3 bytes a pixel,
# 69 MiB at 24 MP, as for every format). A plain PNG is read a row at a
# time; an interlaced one is held whole (4 bytes a pixel) while its seven
# passes are read, so it is refused beyond 64 megapixels (256 MiB held); a
# HEIC's tiles are decoded by libheif into a picture of its own, within the
# picture limits (at most 2^27 pixels). A WebP is decoded whole by libwebp
# (it has no decoding by rows), straight into the held picture.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
only=("${@:2}")
cd "$root"
cmake --preset linux >/dev/null
cmake --build build/linux -j 6 --target quillobe make_bench_jpeg >/dev/null

work=$(mktemp -d)
cleanup() {
  [ -n "${resident:-}" ] && kill "$resident" 2>/dev/null && wait "$resident" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mk=build/linux/bench/make_bench_jpeg
$mk "$work/p24.jpg" 6000 4000 92 444
$mk "$work/p12.jpg" 4000 3000 92 444
convert "$work/p24.jpg" "PNG24:$work/p24.png"
convert "$work/p24.jpg" -interlace PNG "PNG24:$work/p24i.png"
cwebp -quiet -q 85 "$work/p24.jpg" -o "$work/p24.webp"
heif-enc -q 80 "$work/p12.jpg" -o "$work/p12.heic" >/dev/null
cases=(
  "png $work/p24.png pngtopnm_$work/p24.png_>_/dev/null"
  "png_interlaced $work/p24i.png pngtopnm_$work/p24i.png_>_/dev/null"
  "webp $work/p24.webp dwebp_-quiet_-ppm_$work/p24.webp_-o_/dev/null"
  "heic $work/p12.heic heif-convert_$work/p12.heic_$work/out.y4m"
)

Xvfb -displayfd 3 -screen 0 3840x2160x24 -nolisten tcp </dev/null >/dev/null 2>&1 3>"$work/display" &
xvfb=$!
for _ in $(seq 200); do
  [ -n "$(tr -dc '0-9' <"$work/display")" ] && [ -z "$(tail -c1 "$work/display")" ] && break
  sleep 0.05
done
export DISPLAY=":$(tr -dc '0-9' <"$work/display")"
[ "$DISPLAY" != ":" ] || { echo "bench: Xvfb did not start" >&2; exit 1; }
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION SWAYSOCK WAYLAND_DISPLAY
mkdir -p "$XDG_CONFIG_HOME/quillobe" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[Settings]\nMagnify=true\nNoMargin=false\n' >"$XDG_CONFIG_HOME/quillobe/settings.ini"
build/linux/quillobe &
resident=$!
for _ in $(seq 100); do [ -e "$XDG_RUNTIME_DIR/quillobe.lock" ] && break; sleep 0.05; done

for case in "${cases[@]}"; do
  read -r name file floor <<<"$case"
  if [ "${#only[@]}" -gt 0 ] && [[ " ${only[*]} " != *" $name "* ]]; then continue; fi
  floor=${floor//_/ }
  floorName=${floor%% *}
  cmds=("build/linux/quillobe $file" "$floor")
  labels=(quillobe "$floorName")
  args=()
  for i in "${!cmds[@]}"; do args+=("${labels[$i]}" "${cmds[$i]}"); done
  /usr/bin/python3 bench/interleave.py 1 "$runs" "$work/$name.json" "${args[@]}"
  echo "== $name ($(du -h "$file" | cut -f1)), $runs runs"
  : >"$work/$name.mem"
  for i in "${!cmds[@]}"; do
    /usr/bin/time -o "$work/peak" -f '%M' bash -c "${cmds[$i]}" >/dev/null 2>&1
    echo "${labels[$i]} $(tail -n 1 "$work/peak")" >>"$work/$name.mem"
  done
  /usr/bin/python3 - "$work/$name.json" "$work/$name.mem" "$floorName" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
mem = dict(line.split() for line in open(sys.argv[2]))
floor = next(r["median"] for r in results if r["command"] == sys.argv[3])
for r in results:
    print(f'  {r["command"]:12} median {r["median"]*1000:7.1f} ms  x{r["median"]/floor:4.2f}'
          f'  peak {int(mem[r["command"]])/1024:6.1f} MiB')
PY
done
