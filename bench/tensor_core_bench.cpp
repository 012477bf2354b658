// The tensor core against what it is built from, timed alternately in the
// same run; the "ratio" counter is tensor core / plain.
//  - the integer-to-real coercion against a plain conversion loop;
//  - the strided real copy against a plain strided loop;
//  - the allocate-free cycle of a small tensor (one allocation) against one
//    bare aligned allocate-free pair, and against the five pairs the cycle
//    made when record, properties, extents, block and array were apart;
//  - re-allocating similar shapes (no allocator call) against one pair.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/support/alloc.hpp"
#include "runtime/tensor/tensor.h"
#include "bench/bench_ratio.hpp"

namespace {

namespace mem = talvex::mem;

[[gnu::noinline]] void plainConvert(mreal *__restrict o, const mint *__restrict a, mint n) {
  for (mint i = 0; i < n; ++i) o[i] = static_cast<mreal>(a[i]);
}

[[gnu::noinline]] void plainStrided(mreal *__restrict o, const mreal *__restrict a, mint n,
                                    mint stride) {
  for (mint i = 0; i < n; ++i) o[i] = a[static_cast<std::ptrdiff_t>(i) * stride];
}

void BM_CoerceIntegerToRealVsPlainLoop(benchmark::State &state) {
  TalvexRTL_initialize();
  const mint n = static_cast<mint>(state.range(0));
  MTensor src = MTensor_newAllocatedCommon(TALVEX_TYPE_INTEGER, 1, &n, TENSOR_MODE_CHECKED);
  MTensor dst = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, &n, TENSOR_MODE_CHECKED);
  auto *a = static_cast<mint *>(src->data->elements);
  for (mint i = 0; i < n; ++i) a[i] = i * 7 - 1000;
  std::vector<mreal> plain(static_cast<std::size_t>(n));
  alternate(
      state, n,
      [&] {
        MTensor_copySomeDataCoerce(dst, 0, 1, src, 0, 1, n);
        benchmark::ClobberMemory();
      },
      [&] {
        plainConvert(plain.data(), a, n);
        benchmark::ClobberMemory();
      });
  MTensor_delete(src);
  MTensor_delete(dst);
}
BENCHMARK(BM_CoerceIntegerToRealVsPlainLoop)->Arg(1000)->Arg(1000000);

void BM_StridedRealCopyVsPlainLoop(benchmark::State &state) {
  TalvexRTL_initialize();
  const mint n = static_cast<mint>(state.range(0));
  const mint twice = 2 * n;
  MTensor src = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, &twice, TENSOR_MODE_CHECKED);
  MTensor dst = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, &n, TENSOR_MODE_CHECKED);
  auto *a = static_cast<mreal *>(src->data->elements);
  for (mint i = 0; i < twice; ++i) a[i] = 0.5 * i;
  std::vector<mreal> plain(static_cast<std::size_t>(n));
  volatile mint opaque = 2;  // both sides see the stride only at run time
  const mint stride = opaque;
  alternate(
      state, n,
      [&] {
        MTensor_copySomeData(dst, 0, 1, src, 1, stride, n);
        benchmark::ClobberMemory();
      },
      [&] {
        plainStrided(plain.data(), a + 1, n, stride);
        benchmark::ClobberMemory();
      });
  MTensor_delete(src);
  MTensor_delete(dst);
}
BENCHMARK(BM_StridedRealCopyVsPlainLoop)->Arg(1000)->Arg(1000000);

// pairs: how many allocate-free pairs the plain side makes per cycle.
void smallTensorCycle(benchmark::State &state, int pairs) {
  TalvexRTL_initialize();
  const mint dims[1] = {4};
  constexpr int kReps = 1000;
  void *blocks[8];
  alternate(
      state, kReps,
      [&] {
        for (int r = 0; r < kReps; ++r) {
          MTensor t = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, dims, TENSOR_MODE_CHECKED);
          benchmark::DoNotOptimize(t);
          MTensor_delete(t);
        }
      },
      [&] {
        for (int r = 0; r < kReps; ++r) {
          for (int p = 0; p < pairs; ++p) {
            blocks[p] = mem::allocate(32);
            benchmark::DoNotOptimize(blocks[p]);
          }
          for (int p = 0; p < pairs; ++p) mem::release(blocks[p]);
        }
      });
}

void BM_SmallTensorNewDeleteVsOneAlignedPair(benchmark::State &state) {
  smallTensorCycle(state, 1);
}
BENCHMARK(BM_SmallTensorNewDeleteVsOneAlignedPair);

void BM_SmallTensorNewDeleteVsAsManyAlignedPairs(benchmark::State &state) {
  smallTensorCycle(state, 5);  // the former record, properties, dimensions, block, elements
}
BENCHMARK(BM_SmallTensorNewDeleteVsAsManyAlignedPairs);

void BM_SmallTensorReallocateVsOneAlignedPair(benchmark::State &state) {
  TalvexRTL_initialize();
  const mint a[1] = {4};
  const mint b[1] = {3};
  constexpr int kReps = 1000;
  MTensor t = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, a, TENSOR_MODE_CHECKED);
  alternate(
      state, kReps,
      [&] {
        // Alternating similar shapes: the capacity rule keeps the array, so
        // no call reaches the allocator.
        for (int r = 0; r < kReps; ++r)
          benchmark::DoNotOptimize(MTensor_allocateMemoryCommon(
              t, TALVEX_TYPE_REAL, 1, (r & 1) != 0 ? b : a, TENSOR_MODE_CHECKED));
      },
      [&] {
        for (int r = 0; r < kReps; ++r) {
          void *p = mem::allocate(32);
          benchmark::DoNotOptimize(p);
          mem::release(p);
        }
      });
  MTensor_delete(t);
}
BENCHMARK(BM_SmallTensorReallocateVsOneAlignedPair);

}  // namespace

BENCHMARK_MAIN();
