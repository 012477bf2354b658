#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz, clang) and runs each one for the
# given number of seconds (default 60), starting from its committed seed
# corpus (fuzz/corpus/named/ for fuzz/named_fuzz.cpp); at most two run at a
# time. New inputs go to build/fuzz/corpus/, crash inputs to
# build/fuzz/artifacts/.
# Any crash, sanitizer report or broken invariant fails the run.
# The mutation seed is fixed (TALVEX_FUZZ_SEED, default 1) so that a CI run
# replays a prefix of the search a longer local run with the same seed has
# already seen clean; set it to 0 for a fresh random search.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
seed=${TALVEX_FUZZ_SEED:-1}
cmake --preset fuzz
cmake --build --preset fuzz -j"$(nproc)"
mkdir -p build/fuzz/artifacts
targets=()
for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
run() {
  local t=$1 name=${1%_fuzz}
  mkdir -p "build/fuzz/corpus/$name" "fuzz/corpus/$name"
  if build/fuzz/fuzz/"$t" -max_total_time="$seconds" -seed="$seed" -print_final_stats=1 \
       -rss_limit_mb=3072 -artifact_prefix="build/fuzz/artifacts/$name-" \
       "build/fuzz/corpus/$name" "fuzz/corpus/$name" > "build/fuzz/$t.log" 2>&1; then
    echo "fuzz: $t: $(grep -E 'number_of_executed_units' "build/fuzz/$t.log" | awk '{print $2}') runs, clean"
  else
    echo "fuzz: $t FAILED; the end of build/fuzz/$t.log:"
    tail -40 "build/fuzz/$t.log"
    return 1
  fi
}
status=0
pids=()
for t in "${targets[@]}"; do
  run "$t" &
  pids+=($!)
  if [ ${#pids[@]} -eq 2 ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[1]}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
