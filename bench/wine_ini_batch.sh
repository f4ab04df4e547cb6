#!/usr/bin/env bash
# The individual entries' record of 32,767 entries through the profile
# calls under Wine: one 削除 as one batch, and one key written alone
# (bench/win32/ini_batch.cpp). A figure to know, not a target.
#   bench/wine_ini_batch.sh [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
cd "$root"
cmake --preset windows >/dev/null
cmake --build build/windows -j 8 --target ini_batch >/dev/null

work=$(mktemp -d)
export QUILLOBE_WINE_DIR="$work/wine"
cleanup() {
  tests/wine/prefix-down.sh "$QUILLOBE_WINE_DIR" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
tests/wine/prefix-up.sh "$QUILLOBE_WINE_DIR" >/dev/null
source tests/wine/wine-env.sh
"$WINE" build/windows/bench/ini_batch.exe "$runs" </dev/null 2>/dev/null
