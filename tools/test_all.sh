#!/usr/bin/env bash
# Builds and runs the whole test suite three times: the release build, the
# AddressSanitizer + UndefinedBehaviorSanitizer build, and the 32-bit build.
# Any failure stops the run with a nonzero status.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for preset in release sanitize m32; do
  echo "==== $preset ===="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done
file build/m32/pairsum | grep -q 'ELF 32-bit' || { echo "the 32-bit pairsum is not 32-bit"; exit 1; }
echo "all three builds passed"
