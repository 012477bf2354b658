#!/usr/bin/env bash
# Installs the built tree into a temporary prefix and builds the example host
# outside the tree against it, both ways a user would: with the CMake package
# (shared and static targets) and with pkg-config (shared with a run path,
# and static through Libs.private). Runs every program it built.
# Usage: install_test.sh BUILD_DIR HOST_SOURCE_DIR C_COMPILER "C_FLAGS"
# C_FLAGS are the flags the library was built with that a consumer must
# share (-m32 for the 32-bit build, the sanitizer flags for that build).
set -euo pipefail
build=$1 source=$2 cc=$3 flags=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"
cp -r "$source" "$tmp/host"

run() {  # the program must start, answer 0 and print the sorted vector
  local out
  out=$("$@") || { echo "$* failed:"; echo "$out"; exit 1; }
  grep -q '^sorted: -1 2.25 3.5 8$' <<<"$out" || { echo "$* printed:"; echo "$out"; exit 1; }
}
linked_shared() { readelf -d "$1" | grep -q 'NEEDED.*libtalvexrtl\.so\.0'; }

# ---- CMake package
cmake -S "$tmp/host" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$flags" -DCMAKE_BUILD_TYPE=Release \
      >"$tmp/configure.log" || { cat "$tmp/configure.log"; exit 1; }
cmake --build "$tmp/cmake" >"$tmp/build.log" || { cat "$tmp/build.log"; exit 1; }
run "$tmp/cmake/host_example"
run "$tmp/cmake/host_example_static"
linked_shared "$tmp/cmake/host_example" || { echo "host_example is not linked to the shared library"; exit 1; }
! linked_shared "$tmp/cmake/host_example_static" || { echo "host_example_static needs the shared library"; exit 1; }

# ---- pkg-config
command -v pkg-config >/dev/null || { echo "pkg-config is not installed (tools/setup.sh installs it)"; exit 1; }
# The library folder's name (lib, lib64, ...) is the installer's choice.
pc=$(find "$prefix" -name talvexrtl.pc)
[ -n "$pc" ] || { echo "talvexrtl.pc is not installed"; exit 1; }
export PKG_CONFIG_PATH=${pc%/*}
libdir=$(pkg-config --variable=libdir talvexrtl)
read -ra cflags <<<"$flags"
read -ra pc_cflags <<<"$(pkg-config --cflags talvexrtl)"
read -ra pc_libs <<<"$(pkg-config --libs talvexrtl)"
static=$(pkg-config --static --libs talvexrtl)
read -ra pc_static <<<"${static/-ltalvexrtl/-l:libtalvexrtl.a}"
"$cc" "${cflags[@]}" "${pc_cflags[@]}" "$tmp/host/host_example.c" "${pc_libs[@]}" \
      -Wl,-rpath,"$libdir" -o "$tmp/pc_shared"
"$cc" "${cflags[@]}" "${pc_cflags[@]}" "$tmp/host/host_example.c" "${pc_static[@]}" \
      -o "$tmp/pc_static"
run "$tmp/pc_shared"
run "$tmp/pc_static"
linked_shared "$tmp/pc_shared" || { echo "pc_shared is not linked to the shared library"; exit 1; }
! linked_shared "$tmp/pc_static" || { echo "pc_static needs the shared library"; exit 1; }
echo "installed package builds and runs the host: CMake (shared, static), pkg-config (shared, static)"
