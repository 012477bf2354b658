// Real unary kernels (exp, sqrt, round) over a million elements against a
// plain loop calling the same standard function on the same data, timed
// alternately in the same run. The "ratio" counter is kernel / plain; the
// argument is the flag word (0 or 3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/machfunc/machfunc.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr mint kN = 1000000;

[[gnu::noinline]] void plainExp(double *__restrict o, const double *__restrict x, mint n) {
  for (mint i = 0; i < n; ++i) o[i] = std::exp(x[i]);
}
[[gnu::noinline]] void plainSqrt(double *__restrict o, const double *__restrict x, mint n) {
  for (mint i = 0; i < n; ++i) o[i] = std::sqrt(x[i]);
}
// The library's nearest-integer with ties to even, converted.
[[gnu::noinline]] void plainRound(mint *__restrict o, const double *__restrict x, mint n) {
  for (mint i = 0; i < n; ++i) o[i] = static_cast<mint>(std::nearbyint(x[i]));
}

template <class Out, class Kernel, class Plain>
void compare(benchmark::State &state, double lo, double hi, Kernel kernel, Plain plain) {
  const unsigned flags = static_cast<unsigned>(state.range(0));
  std::vector<double> x(kN);
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> d(lo, hi);
  for (double &v : x) v = d(gen);
  std::vector<Out> o(kN);
  const mint strides[2] = {1, 1};
  double kernelSeconds = 0, plainSeconds = 0;
  // The order alternates so that neither side always runs on a warm cache.
  bool kernelFirst = true;
  const auto timeKernel = [&] {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(kernel(o.data(), x.data(), kN, strides, flags));
    benchmark::ClobberMemory();
    kernelSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
  };
  const auto timePlain = [&] {
    const auto t0 = Clock::now();
    plain(o.data(), x.data(), kN);
    benchmark::ClobberMemory();
    plainSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
  };
  for (auto _ : state) {
    if (kernelFirst) {
      timeKernel();
      timePlain();
    } else {
      timePlain();
      timeKernel();
    }
    kernelFirst = !kernelFirst;
  }
  const double calls = static_cast<double>(state.iterations());
  state.counters["ratio"] = kernelSeconds / plainSeconds;
  state.counters["kernel_ns_per_elem"] = kernelSeconds * 1e9 / calls / kN;
  state.counters["plain_ns_per_elem"] = plainSeconds * 1e9 / calls / kN;
}

void BM_ExpVsPlain(benchmark::State &state) {
  compare<double>(state, -50, 50, machfunc_d_exp, plainExp);
}
void BM_SqrtVsPlain(benchmark::State &state) {
  compare<double>(state, 0, 1e6, machfunc_d_sqrt, plainSqrt);
}
void BM_RoundVsPlain(benchmark::State &state) {
  compare<mint>(state, -1e6, 1e6, machfunc_d_round, plainRound);
}
BENCHMARK(BM_ExpVsPlain)->Arg(0)->Arg(3);
BENCHMARK(BM_SqrtVsPlain)->Arg(0)->Arg(3);
BENCHMARK(BM_RoundVsPlain)->Arg(0)->Arg(3);

}  // namespace

BENCHMARK_MAIN();
