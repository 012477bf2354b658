// The tensor services against what they wrap, timed alternately in the same
// run: tensor-level real plus against a direct machfunc_dd_plus call on the
// same arrays, scalar application against a direct one-element kernel call,
// and extraction of every second row of a matrix against a plain copy loop.
// The "ratio" counter is service / direct.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/machfunc/machfunc.h"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/tensor/tensor.h"

namespace {

using Clock = std::chrono::steady_clock;

// The middle clock reading ends the service's stretch and starts the direct one, so nothing runs
// untimed between them. Each callable must do enough work to dwarf a clock read, so short
// operations need to be repeated inside it.
template <class Service, class Direct>
void alternate(benchmark::State &state, double perIteration, Service service, Direct direct) {
  double serviceSeconds = 0, directSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    service();
    const auto t1 = Clock::now();
    direct();
    const auto t2 = Clock::now();
    serviceSeconds += std::chrono::duration<double>(t1 - t0).count();
    directSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  // The iteration count is read after the loop has ended, when it covers every pass that was added
  // to the two sums.
  const double items = static_cast<double>(state.iterations()) * perIteration;
  state.counters["ratio"] = serviceSeconds / directSeconds;
  state.counters["service_ns_per_item"] = serviceSeconds * 1e9 / items;
  state.counters["direct_ns_per_item"] = directSeconds * 1e9 / items;
}

// The static is set up on the first call, and later calls return the same table, so the benchmarks
// share one library data object and its creation stays outside their timed loops.
const TalvexServiceTable *services() {
  static TalvexLibraryData *lib = TalvexLibraryData_new(1);
  return lib->services;
}

// Returns a new rank-1 tensor that the caller must delete. Values repeat every 1000 elements:
// scale 0.5 gives -3 to 496.5, and scale 0 gives -3 throughout, which serves to make a result
// tensor.
MTensor realVector(mint n, double scale) {
  MTensor t = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, &n, TENSOR_MODE_CHECKED);
  auto *v = static_cast<mreal *>(t->data->elements);
  for (mint i = 0; i < n; ++i) v[i] = scale * (i % 1000) - 3.0;
  return t;
}

void BM_ApplyBinaryToTensorsVsDirectPlus(benchmark::State &state) {
  const TalvexServiceTable *st = services();
  const mint n = static_cast<mint>(state.range(0));
  // result already has the type and length of the sum, so the service is handed an existing tensor
  // from the first call on.
  MTensor a = realVector(n, 0.5), b = realVector(n, 0.25), result = realVector(n, 0.0);
  std::vector<mreal> out(static_cast<std::size_t>(n));
  // The direct call reads the very elements the service reads, so only the destinations differ.
  // These pointers stay usable only until a and b are deleted below.
  const auto *x = static_cast<const mreal *>(a->data->elements);
  const auto *y = static_cast<const mreal *>(b->data->elements);
  const mint strides[3] = {1, 1, 1};
  alternate(
      state, n,
      [&] {
        benchmark::DoNotOptimize(
            st->applyBinaryToTensors(MF_PLUS, MF_CHECK_OVERFLOW, a, b, TALVEX_TYPE_REAL, &result));
        benchmark::ClobberMemory();
      },
      [&] {
        benchmark::DoNotOptimize(
            machfunc_dd_plus(out.data(), x, y, n, strides, MF_CHECK_OVERFLOW));
        benchmark::ClobberMemory();
      });
  MTensor_delete(a);
  MTensor_delete(b);
  MTensor_delete(result);
}
BENCHMARK(BM_ApplyBinaryToTensorsVsDirectPlus)->Arg(1000000);

void BM_ApplyBinaryScalarsVsDirectKernel(benchmark::State &state) {
  const TalvexServiceTable *st = services();
  // One scalar addition is far shorter than a clock read, so 1000 are timed together. Passing the
  // same number as the item count turns the results into time per call.
  constexpr int kReps = 1000;
  mint a = 20, b = 22, r = 0;
  const mint strides[3] = {1, 1, 1};
  // Sampled before the loop, so the difference reported afterwards also includes whatever the
  // service's first call leaves allocated.
  const long live = talvex::mem::liveBlocks();
  alternate(
      state, kReps,
      [&] {
        for (int i = 0; i < kReps; ++i) {
          benchmark::DoNotOptimize(st->applyBinary(MF_PLUS, MF_CHECK_INTEGER_OVERFLOW,
                                                   TALVEX_TYPE_INTEGER, &a, TALVEX_TYPE_INTEGER,
                                                   &b, TALVEX_TYPE_INTEGER, &r));
          benchmark::ClobberMemory();
        }
      },
      [&] {
        for (int i = 0; i < kReps; ++i) {
          benchmark::DoNotOptimize(machfunc_ii_plus(&r, &a, &b, 1, strides,
                                                    MF_CHECK_INTEGER_OVERFLOW));
          benchmark::ClobberMemory();
        }
      });
  // Scalar application allocates nothing once the thread's set exists.
  state.counters["blocks_allocated"] = static_cast<double>(talvex::mem::liveBlocks() - live);
}
BENCHMARK(BM_ApplyBinaryScalarsVsDirectKernel);

[[gnu::noinline]] void plainEverySecondRow(mreal *__restrict out, const mreal *__restrict in,
                                           mint rows, mint cols) {
  // Output is packed while input skips: rows 0, 2, 4 and so on land one after another. An odd row
  // count rounds up, so 5 rows yield 3. The cast widens the index before the multiplication.
  for (mint r = 0; r < rows; r += 2)
    for (mint c = 0; c < cols; ++c) *out++ = in[static_cast<std::size_t>(r) * cols + c];
}

void BM_EverySecondRowVsPlainLoop(benchmark::State &state) {
  const TalvexServiceTable *st = services();
  const mint n = static_cast<mint>(state.range(0));
  const mint dims[2] = {n, n};
  MTensor m = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 2, dims, TENSOR_MODE_CHECKED);
  auto *v = static_cast<mreal *>(m->data->elements);
  // Every element gets a different value, so the comparison after the loop would notice a row
  // taken from the wrong place. n * n is computed in mint and must fit: 1000 gives 1000000.
  for (mint i = 0; i < n * n; ++i) v[i] = 0.5 * i;
  // Start, end and step: positions count from one and -1 is the last, so this picks rows 1, 3, 5
  // and so on, the plain loop's rows 0, 2, 4. With a single spec the columns are taken whole.
  const mint spanValues[3] = {1, -1, 2};
  const mint three = 3;
  MTensor span = MTensor_newCopyFromDataArray(TALVEX_TYPE_INTEGER, 1, &three, spanValues);
  const mint kinds[1] = {3};
  void *specs[1] = {span};
  // Starts null and is passed by address; later iterations hand the service the tensor that the
  // earlier ones left here.
  MTensor result = nullptr;
  std::vector<mreal> out(static_cast<std::size_t>((n + 1) / 2) * static_cast<std::size_t>(n));
  alternate(
      state, static_cast<double>(out.size()),
      [&] {
        benchmark::DoNotOptimize(st->partBySpecs(&result, m, 1, kinds, specs));
        benchmark::ClobberMemory();
      },
      [&] {
        plainEverySecondRow(out.data(), v, n, n);
        benchmark::ClobberMemory();
      });
  // Runs after timing, so it costs the counters nothing. It compares the last extraction byte by
  // byte with the plain copy, and a mismatch marks the benchmark as failed. For n = 1000 it covers
  // 500 rows, or 500000 elements.
  if (std::memcmp(result->data->elements, out.data(), out.size() * sizeof(mreal)) != 0)
    state.SkipWithError("extraction disagrees with the plain loop");
  MTensor_delete(result);
  MTensor_delete(span);
  MTensor_delete(m);
}
BENCHMARK(BM_EverySecondRowVsPlainLoop)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
