// "Dot", "DotVV" and "Transpose" through the registry, each timed
// alternately with a plain loop (or a direct BLAS call) on the same data in
// the same run; the "ratio" counter is runtime / plain.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/tensor/tensor.h"
#include "bench/bench_ratio.hpp"

extern "C" void dgemm_(const char *, const char *, const int *, const int *, const int *,
                       const double *, const double *, const int *, const double *, const int *,
                       const double *, double *, const int *);

namespace {

MTensor realTensor(std::vector<mint> dims) {
  MTensor t = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, mint(dims.size()), dims.data(),
                                         TENSOR_MODE_CHECKED);
  auto *x = static_cast<double *>(t->data->elements);
  for (mint i = 0; i < t->length; ++i) x[i] = (i % 17) * 0.25 - 2.0;
  return t;
}

// Square real matrix products: n = 16 and 20 use the direct kernel, larger
// ones BLAS. The plain reference is the i-k-j triple loop (small sizes) or a
// direct dgemm call (large ones), so the ratio shows the handler's overhead.
void BM_DotMatrix(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const mint n = static_cast<mint>(state.range(0));
  MTensor a = realTensor({n, n}), b = realTensor({n, n});
  MTensor out = nullptr;
  mint flags = 0;
  void *args[3] = {&a, &b, &flags};
  const NamedFunctionHandler dot = namedFunction("Dot");
  std::vector<double> c(std::size_t(n) * n);
  const double *A = static_cast<const double *>(a->data->elements);
  const double *B = static_cast<const double *>(b->data->elements);
  const bool direct = std::int64_t{n} * n * n <= 8000;
  alternate(
      state, double(n) * n * n, [&] { benchmark::DoNotOptimize(dot(nullptr, 3, args, &out)); },
      [&] {
        if (direct) {
          for (mint i = 0; i < n; ++i) {
            double *row = c.data() + std::size_t(i) * n;
            for (mint j = 0; j < n; ++j) row[j] = 0.0;
            for (mint k = 0; k < n; ++k)
              for (mint j = 0; j < n; ++j) row[j] += A[i * n + k] * B[k * n + j];
          }
        } else {
          const double one = 1.0, zero = 0.0;
          dgemm_("N", "N", &n, &n, &n, &one, B, &n, A, &n, &zero, c.data(), &n);
        }
        benchmark::DoNotOptimize(c.data());
      });
  MTensor_delete(out);
  MTensor_delete(a);
  MTensor_delete(b);
}
BENCHMARK(BM_DotMatrix)->Arg(16)->Arg(20)->Arg(64)->Arg(256);

// Real vector dots below and above the BLAS switch, against a plain loop.
void BM_DotVV(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const mint n = static_cast<mint>(state.range(0));
  MTensor a = realTensor({n}), b = realTensor({n});
  mint flags = 0;
  double r = 0;
  void *args[3] = {&a, &b, &flags};
  const NamedFunctionHandler dot = namedFunction("DotVV");
  const double *x = static_cast<const double *>(a->data->elements);
  const double *y = static_cast<const double *>(b->data->elements);
  alternate(
      state, n,
      [&] {
        benchmark::DoNotOptimize(dot(nullptr, 3, args, &r));
        benchmark::DoNotOptimize(r);
      },
      [&] {
        double s = 0;
        for (mint k = 0; k < n; ++k) s += x[k] * y[k];
        benchmark::DoNotOptimize(s);
      });
  MTensor_delete(a);
  MTensor_delete(b);
}
BENCHMARK(BM_DotVV)->Arg(8)->Arg(50)->Arg(1000)->Arg(100000);

// Real matrix transposition against the plain row-by-row loop.
void BM_Transpose(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const mint rows = static_cast<mint>(state.range(0)), cols = static_cast<mint>(state.range(1));
  MTensor a = realTensor({rows, cols});
  MTensor out = nullptr;
  void *args[1] = {&a};
  const NamedFunctionHandler transpose = namedFunction("Transpose");
  std::vector<double> c(std::size_t(rows) * cols);
  const double *A = static_cast<const double *>(a->data->elements);
  alternate(
      state, double(rows) * cols,
      [&] { benchmark::DoNotOptimize(transpose(nullptr, 1, args, &out)); },
      [&] {
        for (mint j = 0; j < rows; ++j)
          for (mint k = 0; k < cols; ++k) c[std::size_t(k) * rows + j] = A[std::size_t(j) * cols + k];
        benchmark::DoNotOptimize(c.data());
      });
  MTensor_delete(out);
  MTensor_delete(a);
}
BENCHMARK(BM_Transpose)->Args({64, 64})->Args({1000, 1000})->Args({4096, 1024});

// Real matrix transposition against a plain copy of the same bytes into a
// preallocated array: the copy is the floor a transposition can approach.
[[gnu::noinline]] void plainCopy(double *__restrict to, const double *__restrict from,
                                 std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
}

void BM_TransposeVsPlainCopy(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const auto n = static_cast<mint>(state.range(0));
  MTensor a = realTensor({n, n});
  MTensor out = nullptr;
  void *args[1] = {&a};
  const NamedFunctionHandler transpose = namedFunction("Transpose");
  (void)transpose(nullptr, 1, args, &out);  // the result's storage is then reused
  const std::size_t count = std::size_t(n) * n;
  RuntimeVector<double> c(count);  // laid out as the result is
  const double *A = static_cast<const double *>(a->data->elements);
  alternate(
      state, double(count),
      [&] { benchmark::DoNotOptimize(transpose(nullptr, 1, args, &out)); },
      [&] {
        plainCopy(c.data(), A, count);
        benchmark::DoNotOptimize(c.data());
      });
  MTensor_delete(out);
  MTensor_delete(a);
}
BENCHMARK(BM_TransposeVsPlainCopy)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
