#!/bin/bash
# Runs a Windows program in the test run's Wine session.
#   run.sh RUN_DIR PROGRAM.exe [ARGS...]
set -euo pipefail
export QUILLOBE_WINE_DIR="$1"
shift
source "$(cd "$(dirname "$0")" && pwd)/wine-env.sh"
exec "$WINE" "$@"
