// Helpers shared by the random tests: start the runtime once, own a
// generator for the length of a test, and read a buffered generator's
// state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/random/random.h"
#include "runtime/random/random_internal.hpp"

namespace talvex::rng::testing {

inline void startRuntime() { ASSERT_EQ(TalvexRTL_initialize(), 0); }

// Frees a generator made by one method's allocate or clone.
struct Owned {
  RandomGenerator *g = nullptr;
  RandomFreeFn free = nullptr;
  Owned(RandomGenerator *gen, RandomFreeFn f) : g(gen), free(f) {}
  ~Owned() {
    if (g != nullptr) free(g);
  }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  RandomGenerator *operator->() const { return g; }
};

inline BufferData *bufferOf(const RandomGenerator *g) {
  return static_cast<RandomBuffer *>(g->state)->buffer;
}

inline void seed(RandomGenerator *g, std::vector<umint> words) {
  g->seed(g, words.data(), static_cast<mint>(words.size()));
}

inline std::vector<umint> bitsRun(RandomGenerator *g, int count, mint n) {
  std::vector<umint> v(static_cast<std::size_t>(count));
  for (auto &x : v) x = g->ops->bits(n, g);
  return v;
}

struct Method {
  const char *name;
  RandomAllocateFn allocate;
  RandomCloneFn clone;
  RandomFreeFn free;
};
inline void PrintTo(const Method &m, std::ostream *os) { *os << m.name; }
inline constexpr Method kMethods[] = {
    {"ExtendedCA", CA5BufferState_alloc, CA5BufferState_clone, CA5BufferState_free},
    {"MersenneTwister", MersenneTwister_alloc, MersenneTwister_clone, MersenneTwister_free},
    {"ParallelMersenneTwister", PMT32_alloc, PMT32_clone, PMT32_free},
};

}  // namespace talvex::rng::testing
