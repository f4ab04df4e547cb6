#!/usr/bin/env bash
# The apply-path benchmark. A 6000x4000 JPEG (one 4:4:4 at quality 90, one
# 4:2:0 at quality 85, both made here) is fitted with margins onto a
# 3840x2160 work area until temp.bmp is written, timed as a whole process
# beside `djpeg -ppm` decoding the same file at full size (the floor of the
# job) and, where installed, Pillow and libvips doing the same fit. Prints
# medians, ratios to djpeg, and peak memory.
#   bench/run.sh [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-15}"
cd "$root"
cmake --preset linux >/dev/null
cmake --build build/linux -j "$(nproc)" --target quillobe make_bench_jpeg >/dev/null

work=$(mktemp -d)
cleanup() {
  [ -n "${resident:-}" ] && kill "$resident" 2>/dev/null && wait "$resident" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

build/linux/bench/make_bench_jpeg "$work/p444.jpg" 6000 4000 90 444
build/linux/bench/make_bench_jpeg "$work/p420.jpg" 6000 4000 85 420

# A display of the work area's size, and Quillobe resident on it, so each
# timed start is a second instance: it applies and ends.
display=":$((100 + RANDOM % 800))"
Xvfb "$display" -screen 0 3840x2160x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display"
for _ in $(seq 100); do xprop -root >/dev/null 2>&1 && break; sleep 0.05; done
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION SWAYSOCK WAYLAND_DISPLAY  # the root window only
mkdir -p "$XDG_CONFIG_HOME/quillobe" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[Settings]\nMagnify=true\nNoMargin=false\n' >"$XDG_CONFIG_HOME/quillobe/settings.ini"
build/linux/quillobe &
resident=$!
for _ in $(seq 100); do [ -e "$XDG_RUNTIME_DIR/quillobe.lock" ] && break; sleep 0.05; done

have_pillow=0; /usr/bin/python3 -c 'import PIL' 2>/dev/null && have_pillow=1
have_vips=0; command -v vips >/dev/null && have_vips=1

for jpeg in "$work/p444.jpg" "$work/p420.jpg"; do
  name=$(basename "$jpeg" .jpg)
  cmds=("build/linux/quillobe $jpeg" "djpeg -ppm $jpeg > /dev/null")
  labels=(quillobe djpeg)
  if [ "$have_pillow" = 1 ]; then
    cmds+=("/usr/bin/python3 bench/pillow_fit.py $jpeg $work/pillow.bmp 3840 2160"); labels+=(pillow)
  fi
  if [ "$have_vips" = 1 ]; then
    cmds+=("vips thumbnail $jpeg $work/t.v 3840 --height 2160 && vips gravity $work/t.v $work/vips.bmp.v centre 3840 2160 --extend background --background '58 110 165'")
    labels+=(libvips)
  fi
  args=()
  for i in "${!cmds[@]}"; do args+=(-n "${labels[$i]}" "${cmds[$i]}"); done
  hyperfine --style none --warmup 2 --runs "$runs" --export-json "$work/$name.json" "${args[@]}" >/dev/null
  echo "== $name ($(du -h "$jpeg" | cut -f1)), $runs runs"
  for i in "${!cmds[@]}"; do
    /usr/bin/time -o "$work/peak" -f '%M' bash -c "${cmds[$i]}" >/dev/null 2>&1
    echo "${labels[$i]} $(tail -n 1 "$work/peak")" >>"$work/$name.mem"
  done
  /usr/bin/python3 - "$work/$name.json" "$work/$name.mem" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
mem = dict(line.split() for line in open(sys.argv[2]))
floor = next(r["median"] for r in results if r["command"] == "djpeg")
for r in results:
    print(f'  {r["command"]:9} median {r["median"]*1000:7.1f} ms  x{r["median"]/floor:4.2f} djpeg'
          f'  peak {int(mem[r["command"]])/1024:6.1f} MiB')
PY
done
ls -l "$XDG_DATA_HOME/quillobe/temp.bmp" | awk '{print "temp.bmp:", $5, "bytes"}'
