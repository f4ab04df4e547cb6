#!/usr/bin/env bash
# Builds the Linux program and runs it: `./quillobe.sh` starts Quillobe
# resident in the tray; `./quillobe.sh IMAGE` applies IMAGE as the wallpaper
# (and stays resident when no Quillobe runs yet). Installs only what the
# program needs; the tests' tools come with ./run-tests.sh.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-runtime-deps.sh"
cd "$here"
mkdir -p build
log=build/app-build.log
[ -x build/app/quillobe ] ||
  echo "Building Quillobe in build/app (the first build takes a minute or two)..."
# The progress lines on the terminal, everything in the log.
set +e
{ cmake --preset linux-app && cmake --build build/app -j "$(nproc)" --target quillobe; } 2>&1 |
  tee "$log" | grep --line-buffered -E '^\[ *[0-9]+%\] (Building|Linking)'
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  tail -n 40 "$log" >&2
  echo "quillobe.sh: the build failed; the whole output is in $log" >&2
  exit 1
fi
exec "$here/build/app/quillobe" "$@"
