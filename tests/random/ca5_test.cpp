// The cellular-automaton generator: parameter checks, the generation step
// against a cell-by-cell reference of the rule, seeding with mixing and
// warm-up, wide states from the shared seeding generator, and clones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/random/ca5_internal.hpp"
#include "runtime/support/alloc_testing.hpp"
#include "tests/support/generators.hpp"

namespace {

using namespace talvex::rng;
using namespace talvex::testing;

CA5State *stateOf(const RandomGenerator *g) {
  return static_cast<CA5State *>(static_cast<RandomBuffer *>(g->state)->inner->state);
}

std::uint64_t cell(const umint *words, mint k) {
  return (std::uint64_t{words[2 * k]} << 32) | words[2 * k + 1];
}

// One generation computed site by site on the ring of 64 n sites: site
// (bit b of cell k) has neighbour d at cell k + d, or, past the end, at cell
// k + d - n one bit position lower.
std::vector<std::uint64_t> referenceStep(const std::vector<std::uint64_t> &cur) {
  const std::size_t n = cur.size();
  auto at = [&](std::size_t k, unsigned b, std::size_t d) -> unsigned {
    std::size_t j = k + d;
    if (j < n) return (cur[j] >> b) & 1u;
    j -= n;
    return b == 0 ? (cur[j] >> 63) & 1u : (cur[j] >> (b - 1)) & 1u;
  };
  std::vector<std::uint64_t> next(n);
  for (std::size_t k = 0; k < n; ++k)
    for (unsigned b = 0; b < 64; ++b) {
      const unsigned v = at(k, b, 0) ^ at(k, b, 5) ^ (1u ^ (at(k, b, 12) | at(k, b, 29) | at(k, b, 52)));
      next[k] |= std::uint64_t{v} << b;
    }
  return next;
}

std::vector<std::uint64_t> cellsOf(const CA5State *st) {
  std::vector<std::uint64_t> v(static_cast<std::size_t>(st->cellCount));
  for (mint k = 0; k < st->cellCount; ++k) v[static_cast<std::size_t>(k)] = cell(st->cells, k);
  return v;
}

struct ParamCase {
  mint n, stride, start, expected;
};
constexpr ParamCase kParams[] = {
    {80, 4, 0, 1}, {52, 1, 0, 1}, {51, 1, 0, 0}, {80, 0, 0, 0},
    {80, 4, -1, 0}, {80, 80, 0, 0}, {80, 79, 0, 1}, {80, 10, 70, 0},
};

TEST(CA5, CheckParameters) {
  for (const ParamCase &c : kParams)
    EXPECT_EQ(CA5State_checkParameters(c.n, c.stride, c.start), c.expected)
        << c.n << " " << c.stride << " " << c.start;
  CA5Parameters bad{51, 1, 0};
  EXPECT_EQ(CA5BufferState_alloc(&bad), nullptr);
}

// Cell counts that pass the check but whose word counts overflow a mint
// (or, in a 32-bit process, whose byte sizes overflow the address space)
// get no generator rather than arrays of a wrapped size.
TEST(CA5, CellCountsTooLargeToAllocateAnswerNull) {
  std::vector<CA5Parameters> huge = {{0x7FFFFFF0, 1, 0}, {0x40000000, 1, 0}, {0x7FFFFFFF, 3, 5}};
  if constexpr (sizeof(void *) == 4) huge.push_back({0x20000000, 1, 0});
  for (CA5Parameters p : huge) {
    ASSERT_EQ(CA5State_checkParameters(p.cellCount, p.stride, p.start), 1);
    EXPECT_EQ(CA5BufferState_alloc(&p), nullptr) << p.cellCount;
  }
}

TEST(CA5, SeedZeroLeavesTheInitialPatternAndTheFirstRefillSamplesTheNextGeneration) {
  OwnedGenerator g(CA5BufferState_alloc(nullptr), CA5BufferState_free);
  ASSERT_NE(g.g, nullptr);
  EXPECT_EQ(bufferOf(g.g)->capacity, 40);
  seed(g.g, {0});
  CA5State *st = stateOf(g.g);
  EXPECT_EQ(std::memcmp(st->cells, kCA5InitialPattern, sizeof kCA5InitialPattern), 0);
  std::vector<std::uint64_t> start(80);
  for (mint k = 0; k < 80; ++k) start[static_cast<std::size_t>(k)] = cell(kCA5InitialPattern, k);
  const auto next = referenceStep(start);
  const auto words = bitsRun(g.g, 40, 32);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(words[2 * i], static_cast<umint>(next[4 * i] >> 32)) << i;
    EXPECT_EQ(words[2 * i + 1], static_cast<umint>(next[4 * i])) << i;
  }
  // Taking the last word of a refill moves to the next one, which refills.
  EXPECT_EQ(cellsOf(st), referenceStep(next));
}

TEST(CA5, StepMatchesTheRuleSiteBySiteForManyGenerations) {
  CA5Parameters p{61, 3, 0};
  OwnedGenerator g(CA5BufferState_alloc(&p), CA5BufferState_free);
  ASSERT_NE(g.g, nullptr);
  seed(g.g, {7, 8, 9});
  CA5State *st = stateOf(g.g);
  auto expected = cellsOf(st);
  for (int gen = 0; gen < 30; ++gen) {
    ca5Step(st);
    expected = referenceStep(expected);
    ASSERT_EQ(cellsOf(st), expected) << gen;
  }
}

TEST(CA5, MixingLaysSeedWordsLastFirst) {
  // One word 1: into word 1; two words a, b: b into word 0, a into word 1;
  // each followed by floor(128 n / 52) = 196 steps.
  struct Case {
    std::vector<umint> words;
    std::vector<std::pair<int, umint>> xors;
  };
  const Case cases[] = {
      {{1}, {{1, 1u}}},
      {{0xAAAA, 0xBBBB}, {{0, 0xBBBBu}, {1, 0xAAAAu}}},
      {{5, 6, 7}, {{1, 7u}, {2, 6u}, {3, 5u}}},
  };
  for (const Case &c : cases) {
    OwnedGenerator g(CA5BufferState_alloc(nullptr), CA5BufferState_free);
    seed(g.g, c.words);
    umint start[kCA5PatternWords];
    std::memcpy(start, kCA5InitialPattern, sizeof start);
    for (auto [at, x] : c.xors) start[at] ^= x;
    std::vector<std::uint64_t> ref(80);
    for (mint k = 0; k < 80; ++k) ref[static_cast<std::size_t>(k)] = cell(start, k);
    for (int s = 0; s < 196; ++s) ref = referenceStep(ref);
    EXPECT_EQ(cellsOf(stateOf(g.g)), ref) << c.words.size();
  }
}

TEST(CA5, WideStatesStartFromTheSharedSeedingGenerator) {
  CA5Parameters p{200, 4, 0};
  OwnedGenerator a(CA5BufferState_alloc(&p), CA5BufferState_free);
  OwnedGenerator b(CA5BufferState_alloc(&p), CA5BufferState_free);
  seed(a.g, {0});
  // The pattern is the 400 words a default automaton seeded with 0 draws,
  // stored last drawn first.
  umint drawn[400];
  ca5PatternFromDefault(drawn, 400);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(stateOf(a.g)->cells[i], drawn[399 - i]) << i;
  OwnedGenerator ref(CA5BufferState_alloc(nullptr), CA5BufferState_free);
  seed(ref.g, {0});
  EXPECT_EQ(bitsRun(ref.g, 400, 32), std::vector<umint>(drawn, drawn + 400));
  // Same seed words, same generator, however often the shared one was used.
  seed(a.g, {3, 4});
  seed(b.g, {3, 4});
  EXPECT_EQ(bitsRun(a.g, 1000, 32), bitsRun(b.g, 1000, 32));
  // Two threads seeding wide states at once take turns on the lock.
  std::vector<umint> r1, r2;
  std::thread t1([&] {
    OwnedGenerator g(CA5BufferState_alloc(&p), CA5BufferState_free);
    for (int i = 0; i < 20; ++i) seed(g.g, {3, 4});
    r1 = bitsRun(g.g, 100, 32);
  });
  std::thread t2([&] {
    OwnedGenerator g(CA5BufferState_alloc(&p), CA5BufferState_free);
    for (int i = 0; i < 20; ++i) seed(g.g, {3, 4});
    r2 = bitsRun(g.g, 100, 32);
  });
  t1.join();
  t2.join();
  seed(a.g, {3, 4});
  const auto expected = bitsRun(a.g, 100, 32);
  EXPECT_EQ(r1, expected);
  EXPECT_EQ(r2, expected);
}

TEST(CA5, OddStartAndStrideSampleInsideTheCells) {
  CA5Parameters p{60, 7, 3};
  OwnedGenerator g(CA5BufferState_alloc(&p), CA5BufferState_free);
  ASSERT_NE(g.g, nullptr);
  EXPECT_EQ(bufferOf(g.g)->capacity, 2 * ((60 - 3) / 7));
  seed(g.g, {11});
  OwnedGenerator twin(CA5BufferState_clone(g.g), CA5BufferState_free);
  const auto words = bitsRun(g.g, bufferOf(g.g)->capacity, 32);
  CA5State *st = stateOf(twin.g);
  ca5Step(st);
  for (mint i = 0; i < bufferOf(g.g)->capacity; i += 2) {
    EXPECT_EQ(words[static_cast<std::size_t>(i)], st->cells[3 + 7 * i]);
    EXPECT_EQ(words[static_cast<std::size_t>(i) + 1], st->cells[4 + 7 * i]);
  }
}

TEST(CA5, CloneContinuesTheSameSequence) {
  OwnedGenerator g(CA5BufferState_alloc(nullptr), CA5BufferState_free);
  seed(g.g, {123456});
  (void)bitsRun(g.g, 77, 9);
  OwnedGenerator c(CA5BufferState_clone(g.g), CA5BufferState_free);
  ASSERT_NE(c.g, nullptr);
  EXPECT_EQ(bitsRun(g.g, 3000, 31), bitsRun(c.g, 3000, 31));
}

TEST(CA5, AllocationFailuresLeakNothing) {
  EXPECT_EQ(walkGeneratorAllocation(CA5BufferState_alloc, CA5BufferState_free),
            10);  // outer: record, ops, buffer, words; inner: record, ops, state, 2 arrays
}

}  // namespace
