// Test support for the random tests, on top of the harness: generators
// owned for the length of a test, a buffered generator's state, the three
// methods as a table, reseeding and drawing from the calling thread's
// stream, and a fixture with a library-data record for named draws.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <vector>

#include "runtime/random/random.h"
#include "runtime/random/random_internal.hpp"
#include "tests/support/harness.hpp"

namespace talvex::testing {

// Frees a generator made by one method's allocate or clone.
struct OwnedGenerator {
  RandomGenerator *g = nullptr;
  RandomFreeFn free = nullptr;
  OwnedGenerator(RandomGenerator *gen, RandomFreeFn f) : g(gen), free(f) {}
  ~OwnedGenerator() {
    if (g != nullptr) free(g);
  }
  OwnedGenerator(const OwnedGenerator &) = delete;
  OwnedGenerator &operator=(const OwnedGenerator &) = delete;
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

// The allocation walk of one method's allocate (without parameters).
inline int walkGeneratorAllocation(RandomAllocateFn allocate, RandomFreeFn free,
                                   std::function<void(RandomGenerator *)> done = {}) {
  return walkNew<RandomGenerator>([allocate] { return allocate(nullptr); }, free,
                                  std::move(done));
}

// The twister with a fixed seed becomes the thread's current generator.
inline void reseed(umint word = 42) { ASSERT_EQ(rng::RandomState_seedByCode(&word, 3), 0); }

inline std::vector<mint> drawIntegers(mint n, mint lo, mint hi) {
  std::vector<mint> v(static_cast<std::size_t>(n));
  EXPECT_EQ(UniformRandomMIntegers(v.data(), n, lo, hi), 0);
  return v;
}
inline std::vector<mreal> drawReals(mint n, mreal lo = 0.0, mreal hi = 1.0) {
  std::vector<mreal> v(static_cast<std::size_t>(n));
  EXPECT_EQ(UniformRandomMReals(v.data(), n, lo, hi), 0);
  return v;
}

// Named draws through a library-data record of their own, from a stream
// reseeded for every test.
class NamedRandom : public ::testing::Test {
 public:
  void SetUp() override {
    lib = TalvexLibraryData_new(1);
    ASSERT_NE(lib, nullptr);
    reseed();
  }
  void TearDown() override { TalvexLibraryData_free(lib); }
  mint call(const char *name, std::initializer_list<ArgRef> args, void *result) {
    return testing::call(name, args, result, lib);
  }
  mint call(const char *name, const std::vector<void *> &args, void *result) {
    return testing::call(name, args, result, lib);
  }
  TalvexLibraryData *lib = nullptr;
};

}  // namespace talvex::testing
