#!/usr/bin/env bash
# Builds and runs the whole test suite three times: the release build, the
# AddressSanitizer + UndefinedBehaviorSanitizer build, and the 32-bit build;
# then the multi-threaded tests under ThreadSanitizer, and every fuzz target
# for a minute from its seed corpus (tools/run_fuzz.sh).
# Any failure stops the run with a nonzero status.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for preset in release sanitize m32 tsan; do
  echo "==== $preset ===="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done
# Byte 4 of an ELF header is its class: 1 for a 32-bit image.
[ "$(od -An -tx1 -j4 -N1 build/m32/pairsum | tr -d ' ')" = 01 ] \
  || { echo "build/m32/pairsum is not a 32-bit executable"; exit 1; }
echo "==== fuzz ===="
bash tools/run_fuzz.sh 60
echo "all builds passed"
