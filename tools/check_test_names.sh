#!/usr/bin/env bash
# Every test name that ctest derives from the test programs is readable and
# stable: no value-parameterised case printed as a byte dump (those carry
# pointer bytes that change from run to run), and no two cases alike.
# Usage: check_test_names.sh TEST_PROGRAM...
set -euo pipefail
status=0
for prog in "$@"; do
  listing=$("$prog" --gtest_list_tests)
  if grep -q -- '-byte object <' <<<"$listing"; then
    echo "$prog: parameter values printed as bytes (give the case type a PrintTo):"
    grep -- '-byte object <' <<<"$listing" | head -5
    status=1
  fi
  # The name ctest gives a case: an index replaced by its printed value.
  dups=$(awk '/^[^ ]/ { suite = $1; next }
              { line = $0; sub(/^ +/, "", line)
                if (match(line, /\/[0-9]+ +# GetParam\(\) = /)) {
                  line = substr(line, 1, RSTART) substr(line, RSTART + RLENGTH)
                } else sub(/ +#.*/, "", line)
                print suite line }' <<<"$listing" | sort | uniq -d)
  if [ -n "$dups" ]; then
    echo "$prog: cases with the same name:"
    head -5 <<<"$dups"
    status=1
  fi
done
exit $status
