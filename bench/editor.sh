#!/usr/bin/env bash
# The editor's benchmarks with a 24-megapixel photograph (6000x4000): the
# in-memory quarter turns beside a plain copy of the same bytes and the bar
# events (Google Benchmark), the peak memory of a whole composition on real
# files, and the turn button as a whole process (read, turn, write
# rotate.bmp, show) beside `vips rot` writing the same turn uncompressed;
# then, inside the process, how the time splits between choosing the source
# (the file read) and the button itself, with the steps of one press.
#   bench/editor.sh [RUNS]
# With QUILLOBE_EDITOR_BEFORE=<another editor_bench> (an earlier build) the
# turn button is also timed on that one, in the same runs. Besides
# hyperfine, the commands run by turns (bench/interleave.py) and the ratio
# of the medians is printed with the load.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-10}"
cd "$root"
cmake --preset linux >/dev/null
cmake --build build/linux -j 6 --target editor_bench make_bench_jpeg >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/linux/bench/make_bench_jpeg "$work/photo.jpg" 6000 4000 90 420
mkdir -p "$work/program"

build/linux/bench/editor_bench --benchmark_min_time=1
echo "== peak memory"
build/linux/bench/editor_bench --peak-memory "$work/photo.jpg" "$work/program"

# The same photograph as a BMP (what a second turn reads, rotate.bmp).
cp "$work/program/rotate.bmp" "$work/photo.bmp"
if command -v vips >/dev/null && command -v hyperfine >/dev/null; then
  for source in photo.jpg photo.bmp; do
    ours="build/linux/bench/editor_bench --turn-button $work/$source $work/program"
    vips="vips rot $work/$source $work/vips.ppm d90"
    cases=(-n quillobe "$ours" -n "vips rot" "$vips")
    turns=(quillobe "$ours" vips "$vips")
    if [ -n "${QUILLOBE_EDITOR_BEFORE:-}" ]; then
      before="$QUILLOBE_EDITOR_BEFORE --turn-button $work/$source $work/program"
      cases+=(-n before "$before")
      turns+=(before "$before")
    fi
    echo "== the turn button on $source, whole processes, $runs runs (load: $(cut -d' ' -f1-3 /proc/loadavg))"
    hyperfine --style basic --warmup 2 --runs "$runs" "${cases[@]}"
    echo "== the same by turns, medians (load: $(cut -d' ' -f1-3 /proc/loadavg))"
    python3 bench/interleave.py 2 "$runs" "$work/turns.json" "${turns[@]}"
    python3 - "$work/turns.json" <<'PY'
import json, sys
results = {r["command"]: r["median"] * 1000 for r in json.load(open(sys.argv[1]))["results"]}
for name, ms in results.items():
    print(f"{name}: {ms:.1f} ms")
print(f"vips rot / quillobe: x{results['vips'] / results['quillobe']:.2f}")
if "before" in results:
    print(f"vips rot / before: x{results['vips'] / results['before']:.2f}")
PY
    echo "== inside the process, $source: the choice and the button alone"
    for _ in 1 2 3 4 5; do
      build/linux/bench/editor_bench --turn-phases "$work/$source" "$work/program"
    done
    echo "== the steps of one more (QUILLOBE_TRACE: wall clock, thread, step)"
    QUILLOBE_TRACE=1 build/linux/bench/editor_bench --turn-phases "$work/$source" "$work/program"
  done
fi
