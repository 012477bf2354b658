// Checked integer times (flag word 4) against a plain unchecked loop, the
// real 2-norm against a direct dnrm2 call, and the fused real axpy against
// a plain loop; each timed alternately in the same run. The "ratio" counter
// is runtime / plain.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "runtime/machfunc/machfunc.h"
#include "bench/bench_ratio.hpp"

// Fortran BLAS entry point: every argument is passed by address, lengths and steps included, and
// the symbol carries a trailing underscore.
extern "C" double dnrm2_(const int *n, const double *x, const int *incx);

namespace {

// Repeats short vectors so that a timed batch handles about 200000 elements: n = 1 gives 200000
// calls, n = 1000 gives 200 and n = 1000000 gives one. n must be positive, because zero would
// divide by zero.
int repsFor(mint n) { return n >= 100000 ? 1 : static_cast<int>(200000 / n); }

[[gnu::noinline]] void plainTimes(mint *__restrict o, const mint *__restrict a,
                                  const mint *__restrict b, mint n) {
  // Unsigned multiplication wraps modulo 2^32, while signed overflow would be undefined. The loop
  // thus keeps the low 32 bits without any check, which is the cost the checked kernel is measured
  // against.
  for (mint i = 0; i < n; ++i)
    o[i] = static_cast<mint>(static_cast<std::uint32_t>(a[i]) * static_cast<std::uint32_t>(b[i]));
}

void BM_IntegerTimesCheckedVsPlain(benchmark::State &state) {
  const mint n = static_cast<mint>(state.range(0));
  const int reps = repsFor(n);
  std::vector<mint> a(static_cast<std::size_t>(n)), b(a.size()), o(a.size());
  for (mint i = 0; i < n; ++i) {  // products stay in range: nothing fails
    // a runs from -20000 to 19999 and b from -49992 to 7, so the largest product in magnitude is
    // 20000 * 49992 = 999840000, below the 32-bit limit of 2147483647.
    a[static_cast<std::size_t>(i)] = (i % 40000) - 20000;
    b[static_cast<std::size_t>(i)] = 7 - (i % 50000);
  }
  const mint strides[3] = {1, 1, 1};
  // Items are elements over all repetitions, so the per-item times of different lengths can be
  // compared directly.
  alternate(
      state, static_cast<double>(n) * reps,
      [&] {
        for (int r = 0; r < reps; ++r) {
          benchmark::DoNotOptimize(machfunc_ii_times(o.data(), a.data(), b.data(), n, strides,
                                                     MF_CHECK_INTEGER_OVERFLOW));
          // Each repetition has identical arguments; the clobber keeps the compiler from treating
          // the later ones as redundant.
          benchmark::ClobberMemory();
        }
      },
      [&] {
        for (int r = 0; r < reps; ++r) {
          plainTimes(o.data(), a.data(), b.data(), n);
          benchmark::ClobberMemory();
        }
      });
}
BENCHMARK(BM_IntegerTimesCheckedVsPlain)->Arg(1)->Arg(1000)->Arg(1000000);

void BM_RealTwoNormVsDnrm2(benchmark::State &state) {
  const mint n = static_cast<mint>(state.range(0));
  const int reps = repsFor(n);
  std::vector<mreal> x(static_cast<std::size_t>(n));
  // Magnitudes stay at or below 1000, so even a million squares sum to at most 1e12 and the norm
  // cannot overflow.
  for (mint i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = std::sin(0.001 * i) * 1e3;
  const int one = 1;
  alternate(
      state, static_cast<double>(n) * reps,
      [&] {
        for (int r = 0; r < reps; ++r) {
          mreal v;
          // The norm arrives through v rather than as the return value, so both are marked as
          // used.
          benchmark::DoNotOptimize(machfunc_d_vectornorm(&v, 2, x.data(), n, 1, MF_CHECK_OVERFLOW));
          benchmark::DoNotOptimize(v);
        }
      },
      [&] {
        // &n is passed where const int * is expected, so this compiles only while mint is int.
        for (int r = 0; r < reps; ++r) benchmark::DoNotOptimize(dnrm2_(&n, x.data(), &one));
      });
}
BENCHMARK(BM_RealTwoNormVsDnrm2)->Arg(1)->Arg(1000)->Arg(1000000);

[[gnu::noinline]] void plainFma(mreal *__restrict o, const mreal *__restrict a,
                                const mreal *__restrict b, const mreal *__restrict c, mint n) {
  // std::fma rounds once, after the addition. Unless the build targets a processor with fused
  // instructions, it may become a library call per element and make the reference much slower.
  for (mint i = 0; i < n; ++i) o[i] = std::fma(a[i], b[i], c[i]);
}

void BM_RealAxpyVsPlainFma(benchmark::State &state) {
  const mint n = static_cast<mint>(state.range(0));
  const int reps = repsFor(n);
  std::vector<mreal> a(static_cast<std::size_t>(n), 1.5), b(a.size(), -0.25), c(a.size(), 3.0),
      o(a.size());
  // Four steps, because the call has one output and three inputs.
  const mint strides[4] = {1, 1, 1, 1};
  alternate(
      state, static_cast<double>(n) * reps,
      [&] {
        for (int r = 0; r < reps; ++r) {
          benchmark::DoNotOptimize(
              machfunc_ddd_axpy(o.data(), a.data(), b.data(), c.data(), n, strides, 3));
          benchmark::ClobberMemory();
        }
      },
      [&] {
        for (int r = 0; r < reps; ++r) {
          plainFma(o.data(), a.data(), b.data(), c.data(), n);
          benchmark::ClobberMemory();
        }
      });
}
BENCHMARK(BM_RealAxpyVsPlainFma)->Arg(1)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
