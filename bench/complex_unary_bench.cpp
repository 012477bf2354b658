// Complex magnitude and exponential kernels against a plain loop calling
// std::abs / std::exp of std::complex<double>, with flag words 0 and 3; and
// the vectorised square and reciprocal against plain std::complex loops.
// Runtime and plain loop are timed alternately in the same run; the "ratio"
// counter is runtime / plain.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <vector>

#include "runtime/machfunc/machfunc.h"
#include "bench/bench_ratio.hpp"

namespace {

using cd = std::complex<double>;

// A unary call takes two steps, for output and input; with both at one the kernel visits z in the
// same order as the plain loops.
constexpr mint kUnit[2] = {1, 1};

// Arguments where nothing fails, so every element is computed and stored.
std::vector<cd> operands(mint n) {
  std::vector<cd> z(static_cast<std::size_t>(n));
  // Element 0 is (0, 5.5). Real parts stay within -20 to 20, so an exponential has magnitude at
  // most e^20, about 4.9e8, and cannot overflow. Imaginary parts run from -4.5 to 5.5.
  for (mint i = 0; i < n; ++i)
    z[static_cast<std::size_t>(i)] = cd(std::sin(0.001 * i) * 20.0, std::cos(0.0007 * i) * 5.0 + 0.5);
  return z;
}

// The result is real, so this loop writes 8 bytes for every 16 it reads, unlike the other
// references here, which write complex values.
[[gnu::noinline]] void plainAbs(double *__restrict o, const cd *__restrict z, mint n) {
  for (mint i = 0; i < n; ++i) o[i] = std::abs(z[i]);
}
[[gnu::noinline]] void plainExp(cd *__restrict o, const cd *__restrict z, mint n) {
  for (mint i = 0; i < n; ++i) o[i] = std::exp(z[i]);
}
[[gnu::noinline]] void plainSquare(cd *__restrict o, const cd *__restrict z, mint n) {
  for (mint i = 0; i < n; ++i) o[i] = z[i] * z[i];
}
[[gnu::noinline]] void plainRecip(cd *__restrict o, const cd *__restrict z, mint n) {
  // The real numerator selects the scalar-by-complex overload of std::complex division, so its
  // result depends on how the standard library and compiler options treat complex division.
  for (mint i = 0; i < n; ++i) o[i] = 1.0 / z[i];
}

// The length is fixed, so the only benchmark argument is the flag word. o is zero-filled on
// construction, which touches its pages before the first timed call.
void BM_ComplexAbsVsStdAbs(benchmark::State &state) {
  const mint n = 1000000;
  const unsigned flags = static_cast<unsigned>(state.range(0));
  const std::vector<cd> z = operands(n);
  std::vector<double> o(z.size());
  alternate(
      state, n,
      [&] {
        // Status and stored results are both kept alive: DoNotOptimize uses the returned value,
        // and ClobberMemory makes the writes to o visible. The plain side needs only the second,
        // as it returns nothing.
        benchmark::DoNotOptimize(machfunc_c_abs(o.data(), z.data(), n, kUnit, flags));
        benchmark::ClobberMemory();
      },
      [&] {
        plainAbs(o.data(), z.data(), n);
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_ComplexAbsVsStdAbs)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_ComplexExpVsStdExp(benchmark::State &state) {
  const mint n = 1000000;
  const unsigned flags = static_cast<unsigned>(state.range(0));
  const std::vector<cd> z = operands(n);
  std::vector<cd> o(z.size());
  alternate(
      state, n,
      [&] {
        benchmark::DoNotOptimize(machfunc_c_exp(o.data(), z.data(), n, kUnit, flags));
        benchmark::ClobberMemory();
      },
      [&] {
        plainExp(o.data(), z.data(), n);
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_ComplexExpVsStdExp)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

// One element, as compiled scalar code calls it.
void BM_ComplexExpOneElement(benchmark::State &state) {
  // A pass over 1024 different arguments makes the timed stretch long compared with the clock
  // reads. Since 1024 is also the item count, the per-item counters give the time of one call,
  // with loop overhead included on both sides.
  const std::vector<cd> z = operands(1024);
  cd o;
  const unsigned flags = static_cast<unsigned>(state.range(0));
  alternate(
      state, 1024,
      [&] {
        for (const cd &v : z) {
          // Clobbering after each call stops the compiler from merging or dropping calls that
          // overwrite the same o.
          benchmark::DoNotOptimize(machfunc_c_exp(&o, &v, 1, kUnit, flags));
          benchmark::ClobberMemory();
        }
      },
      [&] {
        for (const cd &v : z) {
          // The library call is not wrapped in a noinline function here, so the reference pays
          // only for std::exp itself and the store into o.
          o = std::exp(v);
          benchmark::DoNotOptimize(o);
          benchmark::ClobberMemory();
        }
      });
}
BENCHMARK(BM_ComplexExpOneElement)->Arg(3);

// The reference squares through the general std::complex product, whereas the kernel is a
// dedicated square, so the ratio also reflects that difference in method.
void BM_ComplexSquareVsStd(benchmark::State &state) {
  const mint n = 1000000;
  const unsigned flags = static_cast<unsigned>(state.range(0));
  const std::vector<cd> z = operands(n);
  std::vector<cd> o(z.size());
  alternate(
      state, n,
      [&] {
        benchmark::DoNotOptimize(machfunc_c_square(o.data(), z.data(), n, kUnit, flags));
        benchmark::ClobberMemory();
      },
      [&] {
        plainSquare(o.data(), z.data(), n);
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_ComplexSquareVsStd)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_ComplexRecipVsStd(benchmark::State &state) {
  const mint n = 1000000;
  const unsigned flags = static_cast<unsigned>(state.range(0));
  const std::vector<cd> z = operands(n);
  std::vector<cd> o(z.size());
  alternate(
      state, n,
      [&] {
        // The operands never come near a zero divisor at these lengths' largest parts, so the
        // timing covers ordinary quotients on both sides.
        benchmark::DoNotOptimize(machfunc_c_recip(o.data(), z.data(), n, kUnit, flags));
        benchmark::ClobberMemory();
      },
      [&] {
        plainRecip(o.data(), z.data(), n);
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_ComplexRecipVsStd)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
