// Registry lookup, real tolerance comparison and tensor equality, each timed
// alternately with a plain reference in the same run; the "ratio" counter is
// runtime / plain.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/named/named_internal.hpp"
#include "runtime/tensor/tensor.h"
#include "bench/bench_ratio.hpp"

namespace {

// Every registered name, looked up through the hash table and by a linear
// scan with strcmp over the same 78 names.
void BM_NamedLookupVsLinearScan(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const char *names[talvex::named::kRegisteredNameCount];
  for (mint i = 0; i < talvex::named::kRegisteredNameCount; ++i)
    names[i] = talvex::named::registeredName(i);
  alternate(
      state, talvex::named::kRegisteredNameCount,
      [&] {
        for (const char *n : names) benchmark::DoNotOptimize(namedFunction(n));
      },
      [&] {
        for (const char *n : names) {
          mint found = -1;
          for (mint k = 0; k < talvex::named::kRegisteredNameCount; ++k)
            if (std::strcmp(names[k], n) == 0) {
              found = k;
              break;
            }
          benchmark::DoNotOptimize(found);
        }
      });
}
BENCHMARK(BM_NamedLookupVsLinearScan);

// CompareMRealMReal against the bare inequality |x-y| < max(|x|,|y|) f, on
// pairs that are close, so that the full test runs.
void BM_CompareRealsVsPlainTest(benchmark::State &state) {
  const std::size_t n = 4096;
  std::vector<double> x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = 1.0 + static_cast<double>(i) / n;
    y[i] = x[i] * (1 + std::ldexp(1.0, -40 - static_cast<int>(i % 8)));
  }
  const double t = 10, f = ToleranceShiftFactor(t);
  alternate(
      state, n,
      [&] {
        mint s = 0;
        for (std::size_t i = 0; i < n; ++i) s += CompareMRealMReal(t, x[i], y[i]);
        benchmark::DoNotOptimize(s);
      },
      [&] {
        mint s = 0;
        for (std::size_t i = 0; i < n; ++i) {
          const double d = std::fmax(std::fabs(x[i]), std::fabs(y[i]));
          s += std::fabs(x[i] - y[i]) < d * f ? 0 : (x[i] < y[i] ? -1 : 1);
        }
        benchmark::DoNotOptimize(s);
      });
}
BENCHMARK(BM_CompareRealsVsPlainTest);

// Exact and tolerant equality of two equal real vectors against a plain
// element loop with ==.
void BM_TensorEqualVsPlainLoop(benchmark::State &state) {
  const mint n = static_cast<mint>(state.range(0));
  const mreal t = static_cast<mreal>(state.range(1));
  std::vector<double> v(static_cast<std::size_t>(n));
  for (mint i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = 0.5 + i;
  MTensor a = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, &n, v.data());
  MTensor b = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, &n, v.data());
  const auto *pa = static_cast<const double *>(a->data->elements);
  const auto *pb = static_cast<const double *>(b->data->elements);
  alternate(
      state, n, [&] { benchmark::DoNotOptimize(talvex::named::tensorsEqual(t, 0, a, b)); },
      [&] {
        bool equal = true;
        for (mint i = 0; i < n && equal; ++i) equal = pa[i] == pb[i];
        benchmark::DoNotOptimize(equal);
      });
  MTensor_delete(a);
  MTensor_delete(b);
}
BENCHMARK(BM_TensorEqualVsPlainLoop)->Args({100000, 0})->Args({100000, 7});

}  // namespace

BENCHMARK_MAIN();
