// Same-run comparison of a runtime call with a plain reference: the two are
// timed alternately in every iteration, so machine load affects both alike.
// Counters: "ratio" (runtime / plain) and the time of each per item.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "runtime/support/alloc.hpp"

namespace {

// Arrays laid out as the runtime lays out tensor elements: from its
// allocator, which advises large blocks for huge pages. Kernels called from
// compiled code sweep such arrays, so benchmarks time them on the same.
template <class T>
struct RuntimeAllocator {
  using value_type = T;
  RuntimeAllocator() = default;
  template <class U>
  RuntimeAllocator(const RuntimeAllocator<U> &) noexcept {}
  T *allocate(std::size_t n) {
    void *p = talvex::mem::allocate(n * sizeof(T));
    if (p == nullptr) std::abort();
    return static_cast<T *>(p);
  }
  void deallocate(T *p, std::size_t) noexcept { talvex::mem::release(p); }
  template <class U>
  bool operator==(const RuntimeAllocator<U> &) const noexcept {
    return true;
  }
};
template <class T>
using RuntimeVector = std::vector<T, RuntimeAllocator<T>>;

using Clock = std::chrono::steady_clock;

template <class Runtime, class Plain>
void alternate(benchmark::State &state, double perIteration, Runtime runtime, Plain plain) {
  double runtimeSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    runtime();
    const auto t1 = Clock::now();
    plain();
    const auto t2 = Clock::now();
    runtimeSeconds += std::chrono::duration<double>(t1 - t0).count();
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double items = static_cast<double>(state.iterations()) * perIteration;
  state.counters["ratio"] = runtimeSeconds / plainSeconds;
  state.counters["runtime_ns_per_item"] = runtimeSeconds * 1e9 / items;
  state.counters["plain_ns_per_item"] = plainSeconds * 1e9 / items;
}

}  // namespace
