#!/usr/bin/env bash
# The apply-path benchmark. Pictures made here (6000x4000 JPEGs 4:4:4 q90
# and 4:2:0 q85, 24, 12 and 48 MP ones with an EXIF turn, a 1920x1080 one
# to enlarge, a 24 MP BMP) are fitted with margins onto a 3840x2160 work
# area, written to temp.bmp and shown on the root window, each timed as a
# whole process beside `djpeg -ppm` decoding a JPEG at full size (the floor
# of the job) and, for the first two, Pillow and libvips doing the same fit
# where installed, the commands run by turns in every round. Prints medians,
# ratios to djpeg, and peak memory.
#   bench/run.sh [RUNS [CASE...]]   (cases by name, e.g. p444 o6_12mp; all by default)
# With QUILLOBE_BEFORE=<another quillobe executable> (an earlier build) it is
# timed beside this one in every case, so a change is measured paired.
# With QUILLOBE_TIMELINE=N, N more runs of each case under QUILLOBE_TRACE give
# the median time of every step of the apply from the start of main (the
# threads' steps among them), to see which fixed cost or wait is left.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-15}"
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

# Each case: a name, its file, the file whose `djpeg -ppm` it is measured
# against (its own, or the 24 MP 4:4:4 one for the small and the BMP
# sources), and whether Pillow and libvips are timed beside it.
mk=build/linux/bench/make_bench_jpeg
$mk "$work/p444.jpg" 6000 4000 90 444
$mk "$work/p420.jpg" 6000 4000 85 420
$mk "$work/o6_24mp.jpg" 6000 4000 85 420 6
$mk "$work/o8_24mp.jpg" 6000 4000 85 420 8
$mk "$work/o6_12mp.jpg" 4000 3000 85 420 6
$mk "$work/o8_12mp.jpg" 4000 3000 85 420 8
$mk "$work/hd.jpg" 1920 1080 90 420
$mk "$work/p48mp.jpg" 8000 6000 85 420
$mk "$work/o6_48mp.jpg" 8000 6000 85 420 6
djpeg -bmp "$work/p444.jpg" >"$work/p24mp.bmp"
cases=(
  "p444 $work/p444.jpg $work/p444.jpg 1"
  "p420 $work/p420.jpg $work/p420.jpg 1"
  "o6_24mp $work/o6_24mp.jpg $work/o6_24mp.jpg 0"
  "o8_24mp $work/o8_24mp.jpg $work/o8_24mp.jpg 0"
  "o6_12mp $work/o6_12mp.jpg $work/o6_12mp.jpg 0"
  "o8_12mp $work/o8_12mp.jpg $work/o8_12mp.jpg 0"
  "hd_enlarged $work/hd.jpg $work/p444.jpg 0"
  "bmp_24mp $work/p24mp.bmp $work/p444.jpg 0"
  "p48mp $work/p48mp.jpg $work/p48mp.jpg 0"
  "o6_48mp $work/o6_48mp.jpg $work/o6_48mp.jpg 0"
)

# A display of the work area's size, and Quillobe resident on it, so each
# timed start is a second instance: it applies and ends.
# The server picks a free display (-displayfd): a number of our own choosing
# may be another session's server, whose root would then be timed.
Xvfb -displayfd 3 -screen 0 3840x2160x24 -nolisten tcp </dev/null >/dev/null 2>&1 3>"$work/display" &
xvfb=$!
for _ in $(seq 200); do
  [ -n "$(tr -dc '0-9' <"$work/display")" ] && [ -z "$(tail -c1 "$work/display")" ] && break
  sleep 0.05
done
export DISPLAY=":$(tr -dc '0-9' <"$work/display")"
[ "$DISPLAY" != ":" ] || { echo "bench: Xvfb did not start" >&2; exit 1; }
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

for case in "${cases[@]}"; do
  read -r name file floorFile others <<<"$case"
  if [ "${#only[@]}" -gt 0 ] && [[ " ${only[*]} " != *" $name "* ]]; then continue; fi
  cmds=("build/linux/quillobe $file" "djpeg -ppm $floorFile > /dev/null")
  labels=(quillobe djpeg)
  if [ -n "${QUILLOBE_BEFORE:-}" ]; then cmds+=("$QUILLOBE_BEFORE $file"); labels+=(before); fi
  if [ "$others" = 1 ] && [ "$have_pillow" = 1 ]; then
    cmds+=("/usr/bin/python3 bench/pillow_fit.py $file $work/pillow.bmp 3840 2160"); labels+=(pillow)
  fi
  if [ "$others" = 1 ] && [ "$have_vips" = 1 ]; then
    cmds+=("vips thumbnail $file $work/t.v 3840 --height 2160 && vips gravity $work/t.v $work/vips.bmp.v centre 3840 2160 --extend background --background '58 110 165'")
    labels+=(libvips)
  fi
  args=()
  for i in "${!cmds[@]}"; do args+=("${labels[$i]}" "${cmds[$i]}"); done
  # By turns, so a load that drifts during the case weighs on every command.
  /usr/bin/python3 bench/interleave.py 2 "$runs" "$work/$name.json" "${args[@]}"
  floorName=$(basename "$floorFile")
  echo "== $name ($(du -h "$file" | cut -f1)), $runs runs, djpeg of $floorName"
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
  if [ -n "${QUILLOBE_TIMELINE:-}" ]; then
    for i in $(seq "$QUILLOBE_TIMELINE"); do
      QUILLOBE_TRACE=1 build/linux/quillobe "$file" 2>"$work/trace.$i" >/dev/null
    done
    /usr/bin/python3 - "$work"/trace.* <<'PY'
import statistics, sys
runs = []
for name in sys.argv[1:]:
    steps = [line.split(maxsplit=3) for line in open(name) if line.startswith("quillobe-trace ")]
    if steps:
        start = float(steps[0][1])
        runs.append({s[3].strip(): (float(s[1]) - start) * 1000 for s in steps})
names = sorted({n for r in runs for n in r}, key=lambda n: statistics.median(r[n] for r in runs if n in r))
last = 0.0
for n in names:
    at = statistics.median(r[n] for r in runs if n in r)
    print(f"    {at:7.2f} ms  {at - last:+6.2f}  {n}")
    last = at
PY
    rm -f "$work"/trace.*
  fi
done
ls -l "$XDG_DATA_HOME/quillobe/temp.bmp" | awk '{print "temp.bmp:", $5, "bytes"}'
