// Reductions through the registry against plain loops over the same data,
// timed alternately in one run; the "ratio" counter is runtime / plain.
// The plain loops compute the same answer without the runtime's checks
// (the integer one in 64 bits, the real one in the same order).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/tensor/tensor.h"
#include "bench/bench_ratio.hpp"

namespace {

template <class T>
MTensor vectorOf(mint type, const std::vector<T> &v) {
  const mint n = static_cast<mint>(v.size());
  return MTensor_newCopyFromDataArray(type, 1, &n, v.data());
}

mint call(const char *name, std::vector<void *> args, void *result) {
  return namedFunction(name)(nullptr, static_cast<mint>(args.size()), args.data(), result);
}

// "TotalAll" of an integer vector with overflow checks against a 64-bit sum.
void BM_TotalAllIntegerVsPlainSum(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const auto n = static_cast<mint>(state.range(0));
  std::mt19937 rng(1);
  std::vector<mint> v(n);
  for (mint &x : v) x = static_cast<mint>(rng() % 20001) - 10000;
  MTensor t = vectorOf(TALVEX_TYPE_INTEGER, v);
  mint flags = MF_CHECK_INTEGER_OVERFLOW;
  alternate(
      state, n,
      [&] {
        mint s = 0;
        benchmark::DoNotOptimize(call("TotalAll", {&t, &flags}, &s));
        benchmark::DoNotOptimize(s);
      },
      [&] {
        std::int64_t s = 0;
        for (mint x : v) s += x;
        benchmark::DoNotOptimize(s);
      });
  MTensor_delete(t);
}
BENCHMARK(BM_TotalAllIntegerVsPlainSum)->Arg(16)->Arg(4096)->Arg(1 << 20);

// "Accumulate" of an integer vector with overflow checks against a plain
// running sum.
void BM_AccumulateIntegerVsPlainPrefix(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const auto n = static_cast<mint>(state.range(0));
  std::mt19937 rng(5);
  std::vector<mint> v(n), plain(n);
  for (mint &x : v) x = static_cast<mint>(rng() % 20001) - 10000;
  MTensor t = vectorOf(TALVEX_TYPE_INTEGER, v);
  MTensor out = nullptr;
  mint flags = MF_CHECK_INTEGER_OVERFLOW;
  alternate(
      state, n, [&] { benchmark::DoNotOptimize(call("Accumulate", {&t, &flags}, &out)); },
      [&] {
        mint s = 0;
        for (mint i = 0; i < n; ++i) plain[i] = s += v[i];
        benchmark::DoNotOptimize(plain.data());
      });
  MTensor_delete(out);
  MTensor_delete(t);
}
BENCHMARK(BM_AccumulateIntegerVsPlainPrefix)->Arg(16)->Arg(4096)->Arg(1 << 20);

// "TotalAll" of a real vector against the same left-to-right sum.
void BM_TotalAllRealVsPlainSum(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const auto n = static_cast<mint>(state.range(0));
  std::mt19937 rng(2);
  std::uniform_real_distribution<mreal> u(-1, 1);
  std::vector<mreal> v(n);
  for (mreal &x : v) x = u(rng);
  MTensor t = vectorOf(TALVEX_TYPE_REAL, v);
  mint flags = 0;
  alternate(
      state, n,
      [&] {
        mreal s = 0;
        benchmark::DoNotOptimize(call("TotalAll", {&t, &flags}, &s));
        benchmark::DoNotOptimize(s);
      },
      [&] {
        mreal s = 0;
        for (mreal x : v) s += x;
        benchmark::DoNotOptimize(s);
      });
  MTensor_delete(t);
}
BENCHMARK(BM_TotalAllRealVsPlainSum)->Arg(16)->Arg(4096)->Arg(1 << 20);

// "MinRT" of a real vector against a plain scan.
void BM_MinRTVsPlainScan(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const auto n = static_cast<mint>(state.range(0));
  std::mt19937 rng(3);
  std::uniform_real_distribution<mreal> u(-1, 1);
  std::vector<mreal> v(n);
  for (mreal &x : v) x = u(rng);
  MTensor t = vectorOf(TALVEX_TYPE_REAL, v);
  alternate(
      state, n,
      [&] {
        mreal m = 0;
        benchmark::DoNotOptimize(call("MinRT", {&t}, &m));
        benchmark::DoNotOptimize(m);
      },
      [&] {
        mreal m = 1.7976931348623157e308;
        for (mreal x : v) m = x < m ? x : m;
        benchmark::DoNotOptimize(m);
      });
  MTensor_delete(t);
}
BENCHMARK(BM_MinRTVsPlainScan)->Arg(16)->Arg(4096)->Arg(1 << 20);

// "Total" of an integer matrix (one machine-function call per row) against
// a plain column sum.
void BM_TotalIntegerMatrixVsPlainColumns(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const auto rows = static_cast<mint>(state.range(0));
  constexpr mint kColumns = 256;
  std::mt19937 rng(4);
  std::vector<mint> v(static_cast<std::size_t>(rows) * kColumns);
  for (mint &x : v) x = static_cast<mint>(rng() % 2001) - 1000;
  const mint dims[2] = {rows, kColumns};
  MTensor t = MTensor_newCopyFromDataArray(TALVEX_TYPE_INTEGER, 2, dims, v.data());
  MTensor out = nullptr;
  mint flags = MF_CHECK_INTEGER_OVERFLOW;
  std::vector<std::int64_t> plain(kColumns);
  alternate(
      state, static_cast<double>(v.size()),
      [&] { benchmark::DoNotOptimize(call("Total", {&t, &flags}, &out)); },
      [&] {
        for (auto &s : plain) s = 0;
        for (mint r = 0; r < rows; ++r)
          for (mint c = 0; c < kColumns; ++c) plain[c] += v[static_cast<std::size_t>(r) * kColumns + c];
        benchmark::DoNotOptimize(plain.data());
      });
  MTensor_delete(out);
  MTensor_delete(t);
}
BENCHMARK(BM_TotalIntegerMatrixVsPlainColumns)->Arg(4)->Arg(1024);

// "Total" of a 1000 x 1000 real matrix (the peers' size) against the plain
// row-by-row accumulation, which adds in the same order. The second
// argument 1 compiles that loop also for the wider instruction sets and
// runs the widest the processor has, as NumPy's own sum loops do: the ratio
// is then the one against NumPy's method at its own vector width.
#define PLAIN_REAL_COLUMNS_BODY                                   \
  for (mint c = 0; c < cols; ++c) s[c] = 0.0;                     \
  for (mint r = 0; r < rows; ++r)                                 \
    for (mint c = 0; c < cols; ++c) s[c] += v[static_cast<std::size_t>(r) * cols + c];
[[gnu::noinline]] void plainRealColumns(double *__restrict s, const double *__restrict v, mint rows,
                                        mint cols) {
  PLAIN_REAL_COLUMNS_BODY
}
#if defined(__x86_64__)
[[gnu::noinline, gnu::target_clones("default", "avx2", "avx512f")]] void widestRealColumns(
    double *__restrict s, const double *__restrict v, mint rows, mint cols) {
  PLAIN_REAL_COLUMNS_BODY
}
#else
void widestRealColumns(double *__restrict s, const double *__restrict v, mint rows, mint cols) {
  plainRealColumns(s, v, rows, cols);
}
#endif
#undef PLAIN_REAL_COLUMNS_BODY

void BM_TotalRealMatrixVsPlainColumns(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const auto n = static_cast<mint>(state.range(0));
  const auto plainLoop = state.range(1) == 0 ? plainRealColumns : widestRealColumns;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(static_cast<std::size_t>(n) * n);
  for (double &x : v) x = u(rng);
  const mint dims[2] = {n, n};
  MTensor t = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 2, dims, v.data());
  MTensor out = nullptr;
  mint flags = 0;
  std::vector<double> plain(static_cast<std::size_t>(n));
  // The plain loop reads the tensor's own elements, so both sides find the
  // same bytes in the caches, as repeated calls on one array do.
  const double *elements = static_cast<const double *>(t->data->elements);
  alternate(
      state, static_cast<double>(v.size()),
      [&] { benchmark::DoNotOptimize(call("Total", {&t, &flags}, &out)); },
      [&] {
        plainLoop(plain.data(), elements, n, n);
        benchmark::DoNotOptimize(plain.data());
      });
  MTensor_delete(out);
  MTensor_delete(t);
}
BENCHMARK(BM_TotalRealMatrixVsPlainColumns)->Args({1000, 0})->Args({1000, 1});

}  // namespace

BENCHMARK_MAIN();
