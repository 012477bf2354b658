#!/usr/bin/env bash
# Compares the dynamic symbols that the built shared library and program
# define with the export list: every listed name must be there, and nothing
# else of ours. Usage: check_exports.sh EXPORTS_FILE LIBRARY PROGRAM
set -euo pipefail
list=$1 lib=$2 prog=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

grep -vE '^[[:space:]]*(#|$)' "$list" | grep -v '^program:' | tr -d ' \t' | sort -u >"$tmp/library"
{ cat "$tmp/library"; grep '^program:' "$list" | sed 's/^program:[[:space:]]*//' | tr -d ' \t'; } \
  | sort -u >"$tmp/program"

# Symbols the linker and the sanitizer runtimes add are not ours.
defined() {
  # A versioned name (stderr@GLIBC_...) is a C library object copied into
  # the program image, not one of ours.
  nm -D --defined-only "$1" | awk '{print $NF}' | grep -v '@' \
    | grep -vE '^__(asan|ubsan|lsan|sanitizer)_' \
    | grep -vE '^(_init|_fini|_edata|_end|__bss_start|_IO_stdin_used|__data_start|data_start|__dso_handle|_DYNAMIC|_GLOBAL_OFFSET_TABLE_|__libc_csu_.*|_start|main)$' \
    | sort -u
}

status=0
for pair in "library:$lib" "program:$prog"; do
  kind=${pair%%:*} file=${pair#*:}
  defined "$file" >"$tmp/actual"
  missing=$(comm -23 "$tmp/$kind" "$tmp/actual")
  extra=$(comm -13 "$tmp/$kind" "$tmp/actual")
  if [ -n "$missing" ]; then echo "$kind $file does not export:"; echo "$missing"; status=1; fi
  if [ -n "$extra" ]; then echo "$kind $file exports names not in the list:"; echo "$extra"; status=1; fi
done
[ $status -eq 0 ] && echo "exports match $(wc -l <"$tmp/library") library names"
exit $status
