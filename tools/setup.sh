#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks. Usage: setup.sh [WHAT]
#   library  the compiler, CMake and OpenBLAS (serial build, so the runtime
#            starts no threads): enough to build the library and pairsum
#            with tests and benchmarks off;
#   tests    (the default) also GoogleTest/GoogleMock, Google Benchmark,
#            pkg-config for the installed-package test, Python 3 for the
#            include-graph check, for the 32-bit build the multilib
#            compiler with the i386 OpenBLAS, and for the fuzz targets
#            clang with its sanitizer and libFuzzer runtimes.
# Run as root; otherwise it prints the exact commands to run. Does nothing
# when all is installed.
set -euo pipefail

what=${1:-tests}
library=(cmake make g++ libopenblas-serial-dev)
native=(googletest libgtest-dev libgmock-dev libbenchmark-dev g++-multilib pkgconf python3
        clang libclang-rt-14-dev)
i386=(libopenblas-serial-dev:i386)
case $what in
  library) wanted=("${library[@]}") ;;
  tests) wanted=("${library[@]}" "${native[@]}" "${i386[@]}") ;;
  *) echo "usage: setup.sh [library|tests]  (default: tests)" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: everything for '$what' is installed"
  exit 0
fi

commands=()
[[ " ${missing[*]}" == *:i386* ]] && commands+=("dpkg --add-architecture i386")
commands+=(
  "apt-get update"
  "DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
)
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: run these as root, then run this script again:" >&2
  printf '  %s\n' "${commands[@]}" >&2
  exit 1
fi
for c in "${commands[@]}"; do
  echo "setup: $c"
  eval "$c"
done
