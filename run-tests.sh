#!/usr/bin/env bash
# Runs every test of Quillobe: installs what it needs, checks the format and
# that no include runs up a floor, then builds and runs the behaviour,
# host-contract and end-to-end tiers on Linux, cross-builds the Windows
# executable and runs its tiers under Wine beside the same Linux tiers under
# ASan + UBSan and the fuzzers (the BMP, INI, JPEG and EXIF ones and those of
# the PNG, WebP, GIF, HEIF and SVG decoders, their seeds replayed and short
# runs side by side). Every tier runs even when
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
cross_log=$(mktemp)
wine_log=$(mktemp)
trap 'rm -f "$log" "$cross_log" "$wine_log"' EXIT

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
  count_ctest "$tier" "$log" "$status"
}

# count_ctest TIER LOG STATUS: the counts and failed names of a ctest log.
count_ctest() {
  local tier="$1" log="$2" status="$3"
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
check "floors" ./scripts/check-floors.py

# The Windows build's picture libraries take minutes to cross-build, and the
# Linux tests leave the processors idle while they wait on windows: the
# libraries are built beside those tests, and the Windows configure finds them
# built.
cross_pid=
start_cross_libs() {
  bash scripts/cross-libs.sh build/windows/cross-libs "$jobs" >"$cross_log" 2>&1 &
  cross_pid=$!
}

stage "Linux build"
if check "Linux build" cmake --preset linux -DQUILLOBE_WERROR=ON >/dev/null &&
  check "Linux build" cmake --build build/linux -j "$jobs"; then
  stage "clang-tidy"
  check "clang-tidy" bash -c "git ls-files -- 'src/*.cpp' ':!src/platform/win32/*' |
    xargs -P '$jobs' -n 1 clang-tidy -p build/linux --quiet 2>/dev/null"
  stage "Linux tests"
  start_cross_libs
  run_ctest "Linux" --test-dir build/linux -j "$jobs"
fi

stage "Windows build"
if [ -n "$cross_pid" ] && ! wait "$cross_pid"; then
  # The configure builds them again and says what failed.
  tail -n 20 "$cross_log"
fi
# The Wine tier runs one test at a time and mostly waits on windows: it runs
# beside the ASan tier and the fuzzers, and its log is shown when it ends.
wine_pid=
if check "Windows build" cmake --preset windows -DQUILLOBE_WERROR=ON >/dev/null &&
  check "Windows build" cmake --build build/windows -j "$jobs"; then
  echo "(the tests under Wine run beside the next stages)"
  ctest --test-dir build/windows --output-on-failure >"$wine_log" 2>&1 &
  wine_pid=$!
fi

stage "Linux build with ASan + UBSan"
if check "Linux ASan build" cmake --preset linux-asan -DQUILLOBE_WERROR=ON >/dev/null &&
  check "Linux ASan build" cmake --build build/linux-asan -j "$jobs"; then
  stage "Linux tests with ASan + UBSan"
  run_ctest "Linux ASan" --test-dir build/linux-asan -j "$jobs"
fi

stage "Fuzzing: the BMP reader, the INI reader and writer, the JPEG loader, EXIF, the field decoders"
# Each target: its seeds replayed, then new inputs for a while; a crash or a
# broken property fails the target. The targets run side by side, each
# writing its verdict into the folder, so the stage takes as long as the
# longest.
fuzz_dir=$(mktemp -d)
fuzz() {
  local target="$1" corpus="$2" seconds="$3" status=0
  "build/fuzz/fuzz/$target" -runs=0 -rss_limit_mb=1024 "$corpus" >"$fuzz_dir/$target.log" 2>&1 ||
    status=1
  if [ "$status" -eq 0 ]; then
    mkdir "$fuzz_dir/$target.new"
    "build/fuzz/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=1024 -print_final_stats=1 \
      "$fuzz_dir/$target.new" "$corpus" >>"$fuzz_dir/$target.log" 2>&1 || status=1
  fi
  echo "$status" >"$fuzz_dir/$target.status"
}
if check "fuzz build" cmake --preset fuzz >/dev/null &&
  check "fuzz build" cmake --build build/fuzz -j "$jobs" --target bmp_reader_fuzz ini_fuzz jpeg_loader_fuzz exif_fuzz \
    png_decoder_fuzz webp_decoder_fuzz gif_decoder_fuzz heif_decoder_fuzz svg_decoder_fuzz; then
  fuzzing=()
  fuzz bmp_reader_fuzz fuzz/corpus/bmp 60 &
  fuzzing+=($!)
  fuzz ini_fuzz fuzz/corpus/ini 30 &
  fuzzing+=($!)
  fuzz jpeg_loader_fuzz fuzz/corpus/jpeg 20 &
  fuzzing+=($!)
  fuzz exif_fuzz fuzz/corpus/exif 10 &
  fuzzing+=($!)
  for format in png webp gif heif svg; do
    fuzz "${format}_decoder_fuzz" "fuzz/corpus/$format" 15 &
    fuzzing+=($!)
  done
  wait "${fuzzing[@]}"
  for verdict in "$fuzz_dir"/*.status; do
    target=$(basename "$verdict" .status)
    echo "-- $target"
    tail -n 5 "$fuzz_dir/$target.log"
    [ "$(cat "$verdict")" = 0 ] || { failures+=("fuzzing: $target"); other=$((other + 1)); }
  done
fi
rm -rf "$fuzz_dir"


if [ -n "$wine_pid" ]; then
  wine_status=0
  wait "$wine_pid" || wine_status=$?
  stage "Windows tests under Wine"
  cat "$wine_log"
  count_ctest "Windows" "$wine_log" "$wine_status"
fi

echo
if [ "${#failures[@]}" -gt 0 ]; then
  echo "Failures:"
  printf '  %s\n' "${failures[@]}"
fi
echo "Result: $passed passed, $((failed + other)) failed"
[ "${#failures[@]}" -eq 0 ]
