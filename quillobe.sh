#!/usr/bin/env bash
# Builds the Linux program and runs it: `./quillobe.sh IMAGE` applies IMAGE
# as the wallpaper; without an argument Quillobe stays resident.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
(cd "$here" && cmake --preset linux >/dev/null &&
  cmake --build build/linux -j "$(nproc)" --target quillobe >/dev/null)
exec "$here/build/linux/quillobe" "$@"
