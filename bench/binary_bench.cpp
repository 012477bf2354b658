// Real plus and times over 1e6 and 1e7 elements with flag words 0 and 3
// against a plain loop over the same data; complex times and Smith division
// against plain std::complex<double> loops. The runtime kernel and the plain
// loop are timed alternately in the same run; "ratio" is runtime / plain.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <complex>

#include "runtime/machfunc/machfunc.h"
#include "bench/bench_ratio.hpp"

namespace {

using cplx = std::complex<double>;

// One step for each array of a binary call, the output and two operands. Steps of one make the
// kernel walk the same contiguous elements as the plain loops.
constexpr mint kUnit[3] = {1, 1, 1};

// Operands for which nothing fails under any flag word.
RuntimeVector<double> reals(mint n, double phase) {
  RuntimeVector<double> v(static_cast<std::size_t>(n));
  // The sine term stays within -100 to 100, so values lie between 1 and 201. A sum is then at most
  // 402 and a product at most 40401, far from overflow.
  for (mint i = 0; i < n; ++i)
    v[static_cast<std::size_t>(i)] = std::sin(0.001 * i + phase) * 100.0 + 101.0;
  return v;
}
RuntimeVector<cplx> complexes(mint n, double phase) {
  RuntimeVector<cplx> v(static_cast<std::size_t>(n));
  // phase shifts only the real part, so the two operands built by compare share their imaginary
  // parts. Real parts lie within -19.5 to 20.5 and imaginary parts within -4.5 to 5.5.
  for (mint i = 0; i < n; ++i)
    v[static_cast<std::size_t>(i)] =
        cplx(std::sin(0.001 * i + phase) * 20.0 + 0.5, std::cos(0.0007 * i) * 5.0 + 0.5);
  return v;
}

// Staying out of line keeps the reference a real function call, as the kernel is. __restrict
// promises that o overlaps neither input, so the loop can be vectorised without overlap checks.
[[gnu::noinline]] void plainPlus(double *__restrict o, const double *__restrict x,
                                 const double *__restrict y, mint n) {
  for (mint i = 0; i < n; ++i) o[i] = x[i] + y[i];
}
[[gnu::noinline]] void plainTimes(double *__restrict o, const double *__restrict x,
                                  const double *__restrict y, mint n) {
  for (mint i = 0; i < n; ++i) o[i] = x[i] * y[i];
}
[[gnu::noinline]] void plainComplexTimes(cplx *__restrict o, const cplx *__restrict x,
                                         const cplx *__restrict y, mint n) {
  for (mint i = 0; i < n; ++i) o[i] = x[i] * y[i];
}
[[gnu::noinline]] void plainComplexDiv(cplx *__restrict o, const cplx *__restrict x,
                                       const cplx *__restrict y, mint n) {
  for (mint i = 0; i < n; ++i) o[i] = x[i] / y[i];
}

// Both sides read the same x and y and write the same o, so neither gains from a different memory
// placement. The arrays are built and filled before timing starts.
template <class T, class Kernel, class Plain>
void compare(benchmark::State &state, RuntimeVector<T> (*make)(mint, double), Kernel kernel,
             Plain plain) {
  const mint n = static_cast<mint>(state.range(0));
  const unsigned flags = static_cast<unsigned>(state.range(1));
  const RuntimeVector<T> x = make(n, 0.0), y = make(n, 1.0);
  RuntimeVector<T> o(x.size());
  alternate(
      state, n,
      [&] {
        // Consuming the return value and then clobbering memory makes the stores into o count as
        // observed, so the compiler cannot drop them.
        benchmark::DoNotOptimize(kernel(o.data(), x.data(), y.data(), n, kUnit, flags));
        benchmark::ClobberMemory();
      },
      [&] {
        plain(o.data(), x.data(), y.data(), n);
        benchmark::ClobberMemory();
      });
}

void BM_RealPlusVsPlainLoop(benchmark::State &state) {
  compare<double>(state, reals, machfunc_dd_plus, plainPlus);
}
void BM_RealTimesVsPlainLoop(benchmark::State &state) {
  compare<double>(state, reals, machfunc_dd_times, plainTimes);
}
void BM_ComplexTimesVsStdComplex(benchmark::State &state) {
  compare<cplx>(state, complexes, machfunc_cc_times, plainComplexTimes);
}
void BM_ComplexDivVsStdComplex(benchmark::State &state) {
  compare<cplx>(state, complexes, machfunc_cc_div, plainComplexDiv);
}

// Element counts, then flag words.
BENCHMARK(BM_RealPlusVsPlainLoop)
    ->ArgsProduct({{1000000, 10000000}, {0, 3}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealTimesVsPlainLoop)
    ->ArgsProduct({{1000000, 10000000}, {0, 3}})
    ->Unit(benchmark::kMillisecond);
// A complex element takes 16 bytes, so the three arrays of one million elements already cover 48
// MB.
BENCHMARK(BM_ComplexTimesVsStdComplex)
    ->ArgsProduct({{1000000}, {0, 3}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComplexDivVsStdComplex)
    ->ArgsProduct({{1000000}, {0, 3}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
