// Checked integer addition against a plain unchecked loop over the same data,
// timed alternately in the same run; the "ratio" counter is kernel / plain.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "runtime/machfunc/machfunc.h"
#include "bench/bench_ratio.hpp"

namespace {

[[gnu::noinline]] void plainPlus(mint *__restrict o, const mint *__restrict a,
                                 const mint *__restrict b, mint n) {
  // The addition is done unsigned so that it wraps modulo 2^32 instead of being undefined on
  // overflow; no element is checked.
  for (mint i = 0; i < n; ++i)
    o[i] = static_cast<mint>(static_cast<std::uint32_t>(a[i]) + static_cast<std::uint32_t>(b[i]));
}

void BM_IntegerPlusVsPlain(benchmark::State &state) {
  const mint n = static_cast<mint>(state.range(0));
  // Short vectors are repeated so that each timed batch is long enough.
  const int reps = n >= 100000 ? 1 : static_cast<int>(200000 / n);
  RuntimeVector<mint> a(static_cast<std::size_t>(n)), b(a.size()), o(a.size());
  // Each sum is 6 * i - 997, which at i = 999999 is 5998997, so the overflow check runs on every
  // call without finding anything.
  for (mint i = 0; i < n; ++i) {
    a[static_cast<std::size_t>(i)] = i * 7 - 1000;
    b[static_cast<std::size_t>(i)] = 3 - i;
  }
  const mint strides[3] = {1, 1, 1};
  double kernelSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // Clock reads enclose the whole batch, so their cost is spread over 200000 calls at n = 1 and
    // 200 calls at n = 1000.
    for (int r = 0; r < reps; ++r) {
      benchmark::DoNotOptimize(
          machfunc_ii_plus(o.data(), a.data(), b.data(), n, strides, MF_CHECK_INTEGER_OVERFLOW));
      benchmark::ClobberMemory();
    }
    const auto t1 = Clock::now();
    for (int r = 0; r < reps; ++r) {
      plainPlus(o.data(), a.data(), b.data(), n);
      benchmark::ClobberMemory();
    }
    const auto t2 = Clock::now();
    kernelSeconds += std::chrono::duration<double>(t1 - t0).count();
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  // Counts calls, not elements: the figure for n = 1000 is the time of a thousand additions and
  // must be divided by n before it is compared across lengths.
  const double calls = static_cast<double>(state.iterations()) * reps;
  state.counters["ratio"] = kernelSeconds / plainSeconds;
  state.counters["kernel_ns_per_call"] = kernelSeconds * 1e9 / calls;
  state.counters["plain_ns_per_call"] = plainSeconds * 1e9 / calls;
}
BENCHMARK(BM_IntegerPlusVsPlain)->Arg(1)->Arg(1000)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
