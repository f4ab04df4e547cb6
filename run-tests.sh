#!/usr/bin/env bash
# Runs every test of Quillobe: installs what it needs, checks the format and
# that no include runs up a floor, then builds and runs
# the behaviour, host-contract and end-to-end tiers on Linux (also under
# ASan + UBSan), replays and runs the BMP, INI, JPEG and EXIF fuzzers, and cross-builds the
# Windows executable and runs its tiers under Wine. Stops at the first
# failing stage.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)
passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

stage() { printf '\n==== %s (at %ss)\n' "$*" "$SECONDS"; }

# Runs ctest, keeps its counts, and fails the script on any failure.
run_ctest() {
  local status=0
  ctest "$@" --output-on-failure 2>&1 | tee "$log" || status=$?
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ] || ! grep -q 'tests passed' <<<"$line"; then
    echo "ctest ran no test"; exit 1
  fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  if [ "$status" -ne 0 ] || [ "$bad" -ne 0 ]; then
    echo "Result: $passed passed, $failed failed"; exit 1
  fi
}

stage "format"
git ls-files -- '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

stage "floors: no include runs upward"
./scripts/check-floors.py

stage "Linux build"
cmake --preset linux -DQUILLOBE_WERROR=ON >/dev/null
cmake --build build/linux -j "$jobs"
stage "clang-tidy"
git ls-files -- 'src/*.cpp' ':!src/platform/win32/*' |
  xargs -P "$jobs" -n 1 clang-tidy -p build/linux --quiet 2>/dev/null

stage "Linux tests"
run_ctest --test-dir build/linux -j "$jobs"

stage "Linux build with ASan + UBSan"
cmake --preset linux-asan -DQUILLOBE_WERROR=ON >/dev/null
cmake --build build/linux-asan -j "$jobs"
stage "Linux tests with ASan + UBSan"
run_ctest --test-dir build/linux-asan -j "$jobs"

stage "Fuzzing: the BMP reader, the INI reader and writer, the JPEG loader, EXIF"
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$jobs" --target bmp_reader_fuzz ini_fuzz jpeg_loader_fuzz exif_fuzz
# Each target: its seeds replayed, then new inputs for a while; a crash or a
# broken property stops the run.
fuzz() {
  local target="$1" corpus="$2" seconds="$3" dir
  dir=$(mktemp -d)
  "build/fuzz/fuzz/$target" -runs=0 -rss_limit_mb=1024 "$corpus"
  "build/fuzz/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=1024 -print_final_stats=1 \
    "$dir" "$corpus" 2>&1 | tail -n 5
  rm -rf "$dir"
}
fuzz bmp_reader_fuzz fuzz/corpus/bmp 60
fuzz ini_fuzz fuzz/corpus/ini 30
fuzz jpeg_loader_fuzz fuzz/corpus/jpeg 20
fuzz exif_fuzz fuzz/corpus/exif 10

stage "Windows build"
cmake --preset windows -DQUILLOBE_WERROR=ON >/dev/null
cmake --build build/windows -j "$jobs"
stage "Windows tests under Wine"
run_ctest --test-dir build/windows

echo
echo "Result: $passed passed, $failed failed"
