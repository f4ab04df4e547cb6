#!/usr/bin/env bash
# The full concurrency run of the Linux executable (CI runs a reduced one):
# 20 parallel applies x 10 rounds and 30 kill -9 at random moments.
#   bench/concurrency.sh [build/linux/quillobe]
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash tests/e2e/linux/parallel_applies.sh "${1:-build/linux/quillobe}" 20 10 30
