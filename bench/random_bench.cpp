// Uniform draws from the current generator against the standard library's
// 64-bit twister with its distributions, timed alternately in the same run:
// 10,000,000 reals on [0, 1) and 10,000,000 integers on 0..999. The
// "speedup" counter is std time / our time (above 1: we are faster); the
// automaton benchmark's "ratio" is automaton time / twister time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/random/random.h"
#include "runtime/random/random_internal.hpp"
#include "bench/bench_ratio.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr mint kCount = 10000000;
// The benchmark argument indexes this table, so its order matters: BM_AutomatonVsTwister relies on
// 0 being the automaton and 1 the twister.
const char *const kMethodNames[] = {"ExtendedCA", "MersenneTwister", "ParallelMersenneTwister"};

void makeCurrent(int method) {
  // A static local runs its initializer on the first call only, so the runtime is started once
  // however often the generator is switched.
  static const bool started = TalvexRTL_initialize() == 0;
  (void)started;
  // The seed is fixed, so each switch to a method starts from the same seed and runs stay
  // comparable.
  const umint seed = 20261222u;
  talvex::rng::RandomState_restore(
      talvex::rng::RandomState_select(kMethodNames[method], nullptr, &seed, 1));
}

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_RealsVsStd(benchmark::State &state) {
  const int method = static_cast<int>(state.range(0));
  state.SetLabel(kMethodNames[method]);
  makeCurrent(method);
  RuntimeVector<mreal> out(kCount);
  std::mt19937_64 engine(5489u);
  std::uniform_real_distribution<double> dist(0.0, 1.0);
  alternate(
      state, kCount,
      [&] {
        benchmark::DoNotOptimize(UniformRandomMReals(out.data(), kCount, 0.0, 1.0));
        // Makes the compiler treat the buffer as read, so the fill cannot be dropped as dead
        // stores.
        benchmark::ClobberMemory();
      },
      [&] {
        // Fills the same buffer as the other side, so both write to the same memory.
        for (mreal &x : out) x = dist(engine);
        benchmark::ClobberMemory();
      });
  // Must follow alternate, which sets "ratio" as our time / std time; a ratio of 0.25 gives a
  // speedup of 4.
  state.counters["speedup"] = 1.0 / state.counters["ratio"];
}
BENCHMARK(BM_RealsVsStd)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IntegersVsStd(benchmark::State &state) {
  const int method = static_cast<int>(state.range(0));
  state.SetLabel(kMethodNames[method]);
  makeCurrent(method);
  RuntimeVector<mint> out(kCount);
  std::mt19937_64 engine(5489u);
  // Both bounds are inclusive, matching the 0, 999 passed to the runtime call.
  std::uniform_int_distribution<mint> dist(0, 999);
  alternate(
      state, kCount,
      [&] {
        benchmark::DoNotOptimize(UniformRandomMIntegers(out.data(), kCount, 0, 999));
        benchmark::ClobberMemory();
      },
      [&] {
        for (mint &x : out) x = dist(engine);
        benchmark::ClobberMemory();
      });
  state.counters["speedup"] = 1.0 / state.counters["ratio"];
}
BENCHMARK(BM_IntegersVsStd)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(5);

// The default automaton against the 64-bit twister, both through the
// current generator; arg 0 reals, 1 integers.
void BM_AutomatonVsTwister(benchmark::State &state) {
  const bool reals = state.range(0) == 0;
  state.SetLabel(reals ? "reals" : "integers 0..999");
  // Both vectors are zero-filled before any timing, so the first timed draw does not pay for
  // touching fresh pages.
  std::vector<mreal> r(kCount);
  std::vector<mint> v(kCount);
  double ca = 0, mt = 0;
  for (auto _ : state) {
    double *slot[2] = {&ca, &mt};
    for (int method = 0; method < 2; ++method) {
      // Selecting and seeding happen before t0 is read, so their cost stays out of the measured
      // time.
      makeCurrent(method);
      const auto t0 = Clock::now();
      if (reals)
        benchmark::DoNotOptimize(UniformRandomMReals(r.data(), kCount, 0.0, 1.0));
      else
        benchmark::DoNotOptimize(UniformRandomMIntegers(v.data(), kCount, 0, 999));
      benchmark::ClobberMemory();
      *slot[method] += seconds(t0, Clock::now());
    }
  }
  // Both totals cover the same iterations, so the count cancels: 0.2 s against 0.4 s gives 0.5,
  // the automaton taking half the time.
  state.counters["ratio"] = ca / mt;
}
BENCHMARK(BM_AutomatonVsTwister)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
