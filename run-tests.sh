#!/usr/bin/env bash
# Runs every test of Quillobe: installs what it needs, checks the format and
# that no include runs up a floor, then builds and runs
# the behaviour, host-contract and end-to-end tiers on Linux (also under
# ASan + UBSan), replays and runs the BMP, INI, JPEG and EXIF fuzzers, and cross-builds the
# Windows executable and runs its tiers under Wine. Every tier runs even when
# an earlier one failed (a tier whose build failed is counted as failed and
# its tests are not run); the failures are listed at the end, and the exit
# status is non-zero when there was any.
set -uo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh || { echo "installing what the tests need failed"; exit 1; }

jobs=$(nproc)
passed=0
failed=0
failures=()
# Stages that failed outside a test: a build, a check, a fuzz target.
other=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

stage() { printf '\n==== %s (at %ss)\n' "$*" "$SECONDS"; }
# check NAME COMMAND...: runs a stage's step; a failure is recorded, not fatal.
check() {
  local name="$1"
  shift
  if "$@"; then return 0; fi
  failures+=("$name")
  other=$((other + 1))
  return 1
}

# Runs ctest and keeps its counts; the names of the failed tests join the list.
run_ctest() {
  local tier="$1" status=0
  shift
  ctest "$@" --output-on-failure 2>&1 | tee "$log" || status=$?
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then
    failures+=("$tier: ctest ran no test")
    other=$((other + 1))
    return 1
  fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  local name
  while read -r name; do
    [ -n "$name" ] && failures+=("$tier: $name")
  done < <(sed -n '/The following tests FAILED:/,$p' "$log" | sed -nE 's/^[[:space:]]+[0-9]+ - (.*)$/\1/p')
  if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
    failures+=("$tier: ctest failed")
    other=$((other + 1))
  fi
  return 0
}

stage "format"
check "format" bash -c "git ls-files -- '*.cpp' '*.h' | xargs clang-format --dry-run -Werror"

stage "floors: no include runs upward"
./scripts/check-floors.py

stage "Linux build"
if check "Linux build" cmake --preset linux -DQUILLOBE_WERROR=ON >/dev/null &&
  check "Linux build" cmake --build build/linux -j "$jobs"; then
  stage "clang-tidy"
  check "clang-tidy" bash -c "git ls-files -- 'src/*.cpp' ':!src/platform/win32/*' |
    xargs -P '$jobs' -n 1 clang-tidy -p build/linux --quiet 2>/dev/null"
  stage "Linux tests"
  run_ctest "Linux" --test-dir build/linux -j "$jobs"
fi

stage "Linux build with ASan + UBSan"
if check "Linux ASan build" cmake --preset linux-asan -DQUILLOBE_WERROR=ON >/dev/null &&
  check "Linux ASan build" cmake --build build/linux-asan -j "$jobs"; then
  stage "Linux tests with ASan + UBSan"
  run_ctest "Linux ASan" --test-dir build/linux-asan -j "$jobs"
fi

stage "Fuzzing: the BMP reader, the INI reader and writer, the JPEG loader, EXIF"
# Each target: its seeds replayed, then new inputs for a while; a crash or a
# broken property fails the target.
fuzz() {
  local target="$1" corpus="$2" seconds="$3" dir status=0
  dir=$(mktemp -d)
  "build/fuzz/fuzz/$target" -runs=0 -rss_limit_mb=1024 "$corpus" || status=1
  if [ "$status" -eq 0 ]; then
    "build/fuzz/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=1024 -print_final_stats=1 \
      "$dir" "$corpus" >"$dir.log" 2>&1 || status=1
    tail -n 5 "$dir.log"
  fi
  rm -rf "$dir" "$dir.log"
  [ "$status" -eq 0 ] || { failures+=("fuzzing: $target"); other=$((other + 1)); }
}
if check "fuzz build" cmake --preset fuzz >/dev/null &&
  check "fuzz build" cmake --build build/fuzz -j "$jobs" --target bmp_reader_fuzz ini_fuzz jpeg_loader_fuzz exif_fuzz; then
  fuzz bmp_reader_fuzz fuzz/corpus/bmp 60
  fuzz ini_fuzz fuzz/corpus/ini 30
  fuzz jpeg_loader_fuzz fuzz/corpus/jpeg 20
  fuzz exif_fuzz fuzz/corpus/exif 10
fi

stage "Windows build"
if check "Windows build" cmake --preset windows -DQUILLOBE_WERROR=ON >/dev/null &&
  check "Windows build" cmake --build build/windows -j "$jobs"; then
  stage "Windows tests under Wine"
  run_ctest "Windows" --test-dir build/windows
fi

echo
if [ "${#failures[@]}" -gt 0 ]; then
  echo "Failures:"
  printf '  %s\n' "${failures[@]}"
fi
echo "Result: $passed passed, $((failed + other)) failed"
[ "${#failures[@]}" -eq 0 ]
