#!/usr/bin/env bash
# The fit onto two 4K monitors beside the fit onto one: a 24 MP JPEG
# (6000x4000, 4:2:0 q85) applied with margins by a second instance, on an
# Xorg server of one 3840x2160 head and on one of two side by side (the
# dummy driver; needs root). Prints the median time of the whole process
# and its peak memory for each, and their ratio.
#   bench/two_monitors.sh [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-9}"
cd "$root"
if [ "${1:-}" != "--layout" ]; then
  cmake --preset linux >/dev/null
  cmake --build build/linux -j 6 --target quillobe make_bench_jpeg >/dev/null
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  build/linux/bench/make_bench_jpeg "$work/p420.jpg" 6000 4000 85 420
  for heads in "3840x2160" "3840x2160 3840x2160"; do
    tests/with-xorg-heads.sh "$heads" bash "$0" --layout "$work" "$runs" 2>/dev/null |
      tee -a "$work/results"
  done
  awk '{ms[NR] = $4} END { printf "two monitors / one: x%.2f\n", ms[2] / ms[1] }' "$work/results"
  exit 0
fi
# One layout, on the server's display: $2 the work folder, $3 the runs.
work=$2 runs=$3
run=$(mktemp -d "$work/run.XXXXXX")
export XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" XDG_RUNTIME_DIR="$run/run"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION SWAYSOCK WAYLAND_DISPLAY
mkdir -p "$XDG_CONFIG_HOME/quillobe" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[Settings]\nMagnify=true\nNoMargin=false\n' >"$XDG_CONFIG_HOME/quillobe/settings.ini"
build/linux/quillobe >/dev/null 2>&1 &
resident=$!
trap 'kill "$resident" 2>/dev/null; wait "$resident" 2>/dev/null' EXIT
for _ in $(seq 100); do [ -e "$XDG_RUNTIME_DIR/quillobe.lock" ] && break; sleep 0.05; done
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  /usr/bin/time -o "$run/peak" -f '%M' build/linux/quillobe "$work/p420.jpg" >/dev/null 2>&1
  echo "$((($(date +%s%N) - start) / 1000000)) $(tail -n 1 "$run/peak")" >>"$run/t"
done
size=$(/usr/bin/python3 -c "from PIL import Image; print('%dx%d' % Image.open('$XDG_DATA_HOME/quillobe/temp.bmp').size)")
sort -n "$run/t" | awk -v heads="$(xdpyinfo -ext XINERAMA | grep -c 'head #')" -v size="$size" '
  { t[NR] = $1; if ($2 > peak) peak = $2 }
  END { printf "%s head(s): median %d ms, peak %.1f MiB, temp.bmp %s\n", heads, t[int((NR + 1) / 2)], peak / 1024, size }'
