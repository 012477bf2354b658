#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the project:
# the compiler and CMake, GoogleTest/GoogleMock, Google Benchmark, OpenBLAS
# (serial build, so the runtime starts no threads) and, for the 32-bit build,
# the multilib compiler with the i386 OpenBLAS. Run as root; otherwise it
# prints the exact commands to run. Does nothing when all is installed.
set -euo pipefail

native=(cmake make g++ googletest libgtest-dev libgmock-dev libbenchmark-dev
        libopenblas-serial-dev g++-multilib)
i386=(libopenblas-serial-dev:i386)

missing=()
for p in "${native[@]}" "${i386[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all build dependencies are installed"
  exit 0
fi

commands=(
  "dpkg --add-architecture i386"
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
