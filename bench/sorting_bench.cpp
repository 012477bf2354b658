// "Sort" of random real vectors and of integer matrices with 8-element rows
// against std::stable_sort over the same data (values for the vector, row
// indices with a lexicographic comparison for the matrix); "Sort" of an
// ordered vector (which shares instead of copying) against a plain copy;
// and "Tally" with a small and a large value range against a std::map
// count; "Sort" of complex numbers against the reference merge sort of
// part numbers plus the gather. Runtime and plain versions alternate in the
// same run; "ratio" is runtime / plain.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <random>
#include <type_traits>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/named/sorting.hpp"
#include "runtime/tensor/tensor.h"
#include "bench/bench_ratio.hpp"

namespace {

mint callNamed(NamedFunctionHandler h, MTensor t, MTensor *out) {
  void *args[1] = {&t};
  return h(nullptr, 1, args, out);
}

// "Sort" of a vector of reals in [-1, 1) or of integers over the full
// range against std::stable_sort of a copy.
template <class T>
void SortVector(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const mint n = static_cast<mint>(state.range(0));
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<T> v(static_cast<std::size_t>(n));
  for (T &x : v) x = std::is_same_v<T, mint> ? static_cast<T>(static_cast<mint>(rng())) : u(rng);
  MTensor t = MTensor_newCopyFromDataArray(
      std::is_same_v<T, mint> ? TALVEX_TYPE_INTEGER : TALVEX_TYPE_REAL, 1, &n, v.data());
  MTensor out = nullptr;
  std::vector<T> plain;
  const NamedFunctionHandler sort = namedFunction("Sort");
  alternate(
      state, n, [&] { benchmark::DoNotOptimize(callNamed(sort, t, &out)); },
      [&] {
        plain = v;
        std::stable_sort(plain.begin(), plain.end());
        benchmark::DoNotOptimize(plain.data());
      });
  MTensor_delete(out);
  MTensor_delete(t);
}
void SortRealVector(benchmark::State &state) { SortVector<double>(state); }
void SortIntegerVector(benchmark::State &state) { SortVector<mint>(state); }
BENCHMARK(SortRealVector)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Arg(10000000);

// The peers' cases (sizes and distributions of the side-by-side benchmark):
// "Ordering" of 1e6 reals in [-1, 1) against std::stable_sort of indices,
// "Sort" of 1e6 integers over the full range.
void OrderingRealVector(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const mint n = static_cast<mint>(state.range(0));
  std::mt19937_64 rng(4);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (double &x : v) x = u(rng);
  MTensor t = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, &n, v.data());
  MTensor out = nullptr;
  std::vector<mint> idx(static_cast<std::size_t>(n));
  const NamedFunctionHandler ordering = namedFunction("Ordering");
  alternate(
      state, n, [&] { benchmark::DoNotOptimize(callNamed(ordering, t, &out)); },
      [&] {
        std::iota(idx.begin(), idx.end(), 0);
        std::stable_sort(idx.begin(), idx.end(), [&](mint a, mint b) { return v[a] < v[b]; });
        benchmark::DoNotOptimize(idx.data());
      });
  MTensor_delete(out);
  MTensor_delete(t);
}
BENCHMARK(OrderingRealVector)->Arg(1000000);

BENCHMARK(SortIntegerVector)->Arg(1000000);

// "Sort" (state.range(1) == 0) or "Ordering" (1) of complex numbers with
// both parts in [-1, 1) against the merge sort that the radix paths
// replace (its index sort, and for "Sort" the gather).
void SortComplexVector(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const mint n = static_cast<mint>(state.range(0));
  const bool ordering = state.range(1) != 0;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<mcomplex> v(static_cast<std::size_t>(n)), plain(v.size());
  for (mcomplex &x : v) x = mcomplex{u(rng), u(rng)};
  MTensor t = MTensor_newCopyFromDataArray(TALVEX_TYPE_COMPLEX, 1, &n, v.data());
  MTensor out = nullptr;
  std::vector<mint> idx(v.size()), scratch(v.size());
  const NamedFunctionHandler f = namedFunction(ordering ? "Ordering" : "Sort");
  alternate(
      state, n, [&] { benchmark::DoNotOptimize(callNamed(f, t, &out)); },
      [&] {
        std::iota(idx.begin(), idx.end(), 1);
        (void)talvex::named::mergeSortPartIndices(TALVEX_TYPE_COMPLEX, v.data(), 1, idx.data(),
                                                  scratch.data(), n, false);
        if (!ordering)
          for (mint i = 0; i < n; ++i) plain[i] = v[idx[i] - 1];
        benchmark::DoNotOptimize(plain.data());
        benchmark::DoNotOptimize(idx.data());
      });
  state.SetLabel(ordering ? "Ordering" : "Sort");
  MTensor_delete(out);
  MTensor_delete(t);
}
BENCHMARK(SortComplexVector)->Args({1000000, 0})->Args({1000000, 1});

void SortIntegerRows(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const mint n = static_cast<mint>(state.range(0));
  constexpr mint kWidth = 8;
  std::mt19937 rng(2);
  std::vector<mint> v(static_cast<std::size_t>(n) * kWidth);
  for (mint &x : v) x = static_cast<mint>(rng() % 4);  // ties in the leading columns
  const mint dims[2] = {n, kWidth};
  MTensor t = MTensor_newCopyFromDataArray(TALVEX_TYPE_INTEGER, 2, dims, v.data());
  MTensor out = nullptr;
  std::vector<mint> idx(static_cast<std::size_t>(n)), gathered(v.size());
  const NamedFunctionHandler sort = namedFunction("Sort");
  alternate(
      state, n, [&] { benchmark::DoNotOptimize(callNamed(sort, t, &out)); },
      [&] {
        std::iota(idx.begin(), idx.end(), 0);
        std::stable_sort(idx.begin(), idx.end(), [&](mint a, mint b) {
          return std::lexicographical_compare(&v[a * kWidth], &v[a * kWidth] + kWidth,
                                              &v[b * kWidth], &v[b * kWidth] + kWidth);
        });
        for (mint i = 0; i < n; ++i)
          std::copy_n(&v[idx[i] * kWidth], kWidth, &gathered[i * kWidth]);
        benchmark::DoNotOptimize(gathered.data());
      });
  MTensor_delete(out);
  MTensor_delete(t);
}
BENCHMARK(SortIntegerRows)->Arg(1000)->Arg(100000);

// "Union" of two vectors of 5e5 reals in [0, 1) against std::sort and
// std::unique over the joined values (the peers' case), per input element.
void UnionRealVectors(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const mint each = static_cast<mint>(state.range(0));
  std::mt19937_64 rng(8);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> a(static_cast<std::size_t>(each)), b(a.size()), plain;
  for (double &x : a) x = u(rng);
  for (double &x : b) x = u(rng);
  MTensor ta = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, &each, a.data());
  MTensor tb = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, &each, b.data());
  MTensor out = nullptr;
  void *args[2] = {&ta, &tb};
  const NamedFunctionHandler join = namedFunction("Union");
  alternate(
      state, 2.0 * each, [&] { benchmark::DoNotOptimize(join(nullptr, 2, args, &out)); },
      [&] {
        plain = a;
        plain.insert(plain.end(), b.begin(), b.end());
        std::sort(plain.begin(), plain.end());
        plain.erase(std::unique(plain.begin(), plain.end()), plain.end());
        benchmark::DoNotOptimize(plain.data());
      });
  MTensor_delete(out);
  MTensor_delete(ta);
  MTensor_delete(tb);
}
BENCHMARK(UnionRealVectors)->Arg(500000);

// "Median" of 1e6 reals in [-1, 1) against "Sort" of the same vector (the
// aim is a fraction of a sort); the ratio is median / sort.
void MedianRealVector(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const mint n = static_cast<mint>(state.range(0));
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (double &x : v) x = u(rng);
  MTensor t = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, &n, v.data());
  MTensor out = nullptr;
  double median = 0;
  void *args[1] = {&t};
  const NamedFunctionHandler medianOf = namedFunction("Median");
  const NamedFunctionHandler sort = namedFunction("Sort");
  alternate(
      state, n, [&] { benchmark::DoNotOptimize(medianOf(nullptr, 1, args, &median)); },
      [&] { benchmark::DoNotOptimize(callNamed(sort, t, &out)); });
  MTensor_delete(out);
  MTensor_delete(t);
}
BENCHMARK(MedianRealVector)->Arg(1000000);

// The peers' cases alone, without an alternating reference, so that the
// CPU time column (the peers' clock) is this runtime's cost by itself:
// divide it by the element count (for "Union", the input elements).
enum PeerCase { kSortReals, kOrderingReals, kSortIntegers, kTallyFull, kTallySmall, kUnionReals,
                kMedianReals };
void PeerCaseAlone(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const auto which = static_cast<PeerCase>(state.range(0));
  const mint n = 1000000, half = n / 2;
  std::mt19937_64 rng(10);
  std::uniform_real_distribution<double> u(-1.0, 1.0), unit(0.0, 1.0);
  std::vector<double> reals(static_cast<std::size_t>(n));
  std::vector<mint> ints(static_cast<std::size_t>(n));
  for (mint i = 0; i < n; ++i) {
    reals[i] = which == kUnionReals ? unit(rng) : u(rng);
    ints[i] = which == kTallySmall ? static_cast<mint>(rng() % 1000) : static_cast<mint>(rng());
  }
  const bool integer = which == kSortIntegers || which == kTallyFull || which == kTallySmall;
  MTensor t = integer ? MTensor_newCopyFromDataArray(TALVEX_TYPE_INTEGER, 1, &n, ints.data())
                      : MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, &n, reals.data());
  MTensor a = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, &half, reals.data());
  MTensor b = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, &half, reals.data() + half);
  const char *names[] = {"Sort", "Ordering", "Sort", "Tally", "Tally", "Union", "Median"};
  const NamedFunctionHandler f = namedFunction(names[which]);
  MTensor out = nullptr;
  double median = 0;
  void *one[1] = {&t};
  void *two[2] = {&a, &b};
  for (auto _ : state) {
    if (which == kUnionReals)
      benchmark::DoNotOptimize(f(nullptr, 2, two, &out));
    else if (which == kMedianReals)
      benchmark::DoNotOptimize(f(nullptr, 1, one, &median));
    else
      benchmark::DoNotOptimize(f(nullptr, 1, one, &out));
  }
  state.SetLabel(names[which]);
  MTensor_delete(out);
  MTensor_delete(t);
  MTensor_delete(a);
  MTensor_delete(b);
}
BENCHMARK(PeerCaseAlone)->DenseRange(kSortReals, kMedianReals)->Unit(benchmark::kMillisecond);

void SortOrderedVector(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const mint n = static_cast<mint>(state.range(0));
  std::vector<double> v(static_cast<std::size_t>(n));
  for (mint i = 0; i < n; ++i) v[i] = i * 0.5;
  MTensor t = MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 1, &n, v.data());
  MTensor out = nullptr;
  std::vector<double> plain(v.size());
  const NamedFunctionHandler sort = namedFunction("Sort");
  alternate(
      state, n, [&] { benchmark::DoNotOptimize(callNamed(sort, t, &out)); },
      [&] {
        std::copy(v.begin(), v.end(), plain.begin());
        benchmark::DoNotOptimize(plain.data());
      });
  MTensor_delete(out);
  MTensor_delete(t);
}
BENCHMARK(SortOrderedVector)->Arg(100000);

void TallyIntegers(benchmark::State &state) {
  (void)TalvexRTL_initialize();
  const mint n = static_cast<mint>(state.range(0));
  const mint spread = static_cast<mint>(state.range(1));
  std::mt19937 rng(3);
  std::vector<mint> v(static_cast<std::size_t>(n));
  for (mint &x : v)
    x = static_cast<mint>(spread == 0 ? rng() : rng() % static_cast<unsigned>(spread));
  MTensor t = MTensor_newCopyFromDataArray(TALVEX_TYPE_INTEGER, 1, &n, v.data());
  MTensor out = nullptr;
  const NamedFunctionHandler tally = namedFunction("Tally");
  alternate(
      state, n, [&] { benchmark::DoNotOptimize(callNamed(tally, t, &out)); },
      [&] {
        std::map<mint, mint> counts;
        for (mint x : v) ++counts[x];
        benchmark::DoNotOptimize(counts.size());
      });
  MTensor_delete(out);
  MTensor_delete(t);
}
// Spread 100 over 100000 values is counted directly; 1000000000 is tabled.
// The peers' cases: 1e6 values in 0..999 and over the full range (spread 0),
// and the full range from 1e3 to 1e7 values.
BENCHMARK(TallyIntegers)
    ->Args({100000, 100})
    ->Args({100000, 1000000000})
    ->Args({1000000, 1000})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({10000000, 0});

}  // namespace

BENCHMARK_MAIN();
