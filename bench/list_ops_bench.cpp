// List operations on 1e6 reals through the registry against the plain
// loop or library call that does the same moves: "RotateLeft" against
// std::rotate_copy, "Take" with step 2 against a strided loop, "Reverse"
// against std::reverse_copy, "PadLeft" against fill plus copy, and a
// two-level "Partition" against nested loops. The result tensor is reused,
// so no call allocates after the first. Runtime and plain code are timed
// alternately in the same run; "ratio" is runtime / plain.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/tensor/tensor.h"
#include "bench/bench_ratio.hpp"

namespace {

// Starts the runtime before allocating. The benchmarks below build their input through here first,
// so the runtime is also initialised before they look a name up in the registry. The caller owns
// the result and must delete it.
MTensor realTensor(std::vector<mint> dims) {
  TalvexRTL_initialize();
  MTensor t = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, static_cast<mint>(dims.size()),
                                         dims.data(), TENSOR_MODE_CHECKED);
  auto *x = static_cast<double *>(t->data->elements);
  for (mint i = 0; i < t->length; ++i) x[i] = 0.5 * i;
  return t;
}
// v is destroyed on return, so the tensor must hold its own copy of the values.
MTensor intVector(std::vector<mint> v) {
  const mint n = static_cast<mint>(v.size());
  return MTensor_newCopyFromDataArray(TALVEX_TYPE_INTEGER, 1, &n, v.data());
}
const double *realsOf(MTensor t) { return static_cast<const double *>(t->data->elements); }

constexpr mint kN = 1000000;

void BM_RotateLeft(benchmark::State &state) {
  MTensor t = realTensor({kN});
  MTensor shifts = intVector({12345});
  MTensor out = nullptr;
  // Handlers receive the address of each argument, so a tensor is passed as a pointer to its
  // handle, not as the handle itself. The handles must therefore outlive the timed loop.
  void *args[] = {&t, &shifts};
  NamedFunctionHandler rotate = namedFunction("RotateLeft");
  std::vector<double> plain(kN);
  alternate(
      state, kN, [&] { benchmark::DoNotOptimize(rotate(nullptr, 2, args, &out)); },
      [&] {
        // The middle iterator names the element that comes first in the output: x[12345] goes to
        // position 0, and x[0] lands at 1000000 - 12345 = 987655.
        std::rotate_copy(realsOf(t), realsOf(t) + 12345, realsOf(t) + kN, plain.data());
        benchmark::ClobberMemory();
      });
  MTensor_delete(out);
  MTensor_delete(shifts);
  MTensor_delete(t);
}
BENCHMARK(BM_RotateLeft)->Unit(benchmark::kMicrosecond);

void BM_TakeEveryOther(benchmark::State &state) {
  MTensor t = realTensor({kN});
  // Start, end and step: from the first element to the last, taking every second one. The kind is
  // a separate argument placed just before the span it describes.
  MTensor span = intVector({1, -1, 2});
  mint kind = 1;
  MTensor out = nullptr;
  void *args[] = {&t, &kind, &span};
  NamedFunctionHandler take = namedFunction("Take");
  std::vector<double> plain(kN / 2);
  // Items are the 500000 elements produced, not the million spanned, so the per-item times are per
  // element moved.
  alternate(
      state, kN / 2, [&] { benchmark::DoNotOptimize(take(nullptr, 3, args, &out)); },
      [&] {
        const double *x = realsOf(t);
        // The last index read is 2 * 499999 = 999998, inside the source.
        for (mint j = 0; j < kN / 2; ++j) plain[static_cast<size_t>(j)] = x[2 * j];
        benchmark::ClobberMemory();
      });
  MTensor_delete(out);
  MTensor_delete(span);
  MTensor_delete(t);
}
BENCHMARK(BM_TakeEveryOther)->Unit(benchmark::kMicrosecond);

void BM_Reverse(benchmark::State &state) {
  MTensor t = realTensor({kN});
  MTensor out = nullptr;
  void *args[] = {&t};
  NamedFunctionHandler reverse = namedFunction("Reverse");
  std::vector<double> plain(kN);
  // out is null only for the first call; the handle it receives is passed back on each later one.
  alternate(
      state, kN, [&] { benchmark::DoNotOptimize(reverse(nullptr, 1, args, &out)); },
      [&] {
        std::reverse_copy(realsOf(t), realsOf(t) + kN, plain.data());
        benchmark::ClobberMemory();
      });
  MTensor_delete(out);
  MTensor_delete(t);
}
BENCHMARK(BM_Reverse)->Unit(benchmark::kMicrosecond);

void BM_PadLeft(benchmark::State &state) {
  MTensor t = realTensor({kN / 10});
  // Its single element is 0.5 * 0, so the padding value is 0.
  MTensor padding = realTensor({1});
  MTensor lengths = intVector({kN});
  MTensor margins = intVector({0});
  MTensor out = nullptr;
  void *args[] = {&t, &lengths, &padding, &margins};
  NamedFunctionHandler pad = namedFunction("PadLeft");
  std::vector<double> plain(kN);
  alternate(
      state, kN, [&] { benchmark::DoNotOptimize(pad(nullptr, 4, args, &out)); },
      [&] {
        // Padding fills the first 900000 places, and the 100000 source elements follow, ending
        // flush with the right edge. Both steps use kN / 10, so they meet without a gap or
        // overlap.
        std::fill(plain.begin(), plain.end() - kN / 10, realsOf(padding)[0]);
        std::memcpy(plain.data() + kN - kN / 10, realsOf(t), sizeof(double) * (kN / 10));
        benchmark::ClobberMemory();
      });
  MTensor_delete(out);
  MTensor_delete(margins);
  MTensor_delete(lengths);
  MTensor_delete(padding);
  MTensor_delete(t);
}
BENCHMARK(BM_PadLeft)->Unit(benchmark::kMicrosecond);

// 1000 x 1000 into 100 x 100 blocks of 10 x 10.
void BM_PartitionBlocks(benchmark::State &state) {
  constexpr mint kSide = 1000, kBlock = 10;
  MTensor t = realTensor({kSide, kSide});
  MTensor sizes = intVector({kBlock, kBlock});
  // Offsets equal to the block sizes make the blocks tile the matrix without overlap, so the
  // result has exactly as many elements as the source and plain can be sized from kSide alone.
  MTensor offsets = intVector({kBlock, kBlock});
  MTensor out = nullptr;
  void *args[] = {&t, &sizes, &offsets};
  NamedFunctionHandler partition = namedFunction("Partition");
  std::vector<double> plain(static_cast<size_t>(kSide) * kSide);
  alternate(
      state, kSide * kSide, [&] { benchmark::DoNotOptimize(partition(nullptr, 3, args, &out)); },
      [&] {
        const double *x = realsOf(t);
        double *o = plain.data();
        // Blocks are written one after another, while each block's rows lie kSide apart in the
        // source. For b1 = 1, b2 = 2, j1 = 3 the copy reads from row 13, column 20, offset 13020,
        // and writes at (1 * 100 + 2) * 100 + 3 * 10 = 10230. Advancing o by kBlock per row keeps
        // it in step.
        for (mint b1 = 0; b1 < kSide / kBlock; ++b1)
          for (mint b2 = 0; b2 < kSide / kBlock; ++b2)
            for (mint j1 = 0; j1 < kBlock; ++j1, o += kBlock)
              std::memcpy(o, x + (b1 * kBlock + j1) * kSide + b2 * kBlock,
                          sizeof(double) * kBlock);
        benchmark::ClobberMemory();
      });
  MTensor_delete(out);
  MTensor_delete(offsets);
  MTensor_delete(sizes);
  MTensor_delete(t);
}
BENCHMARK(BM_PartitionBlocks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
