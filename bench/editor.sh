#!/usr/bin/env bash
# The editor's benchmarks with a 24-megapixel photograph (6000x4000): the
# in-memory quarter turns beside a plain copy of the same bytes and the bar
# events (Google Benchmark), the peak memory of a whole composition on real
# files, and the turn button as a whole process (read, turn, write
# rotate.bmp, show) beside `vips rot` writing the same turn uncompressed;
# then, inside the process, how the time splits between choosing the source
# (the file read) and the button itself.
#   bench/editor.sh [RUNS]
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
    echo "== the turn button on $source, whole processes, $runs runs"
    hyperfine --style basic --warmup 2 --runs "$runs" \
      -n quillobe "build/linux/bench/editor_bench --turn-button $work/$source $work/program" \
      -n "vips rot" "vips rot $work/$source $work/vips.ppm d90"
    echo "== inside the process, $source: the choice and the button alone"
    for _ in 1 2 3 4 5; do
      build/linux/bench/editor_bench --turn-phases "$work/$source" "$work/program"
    done
  done
fi
