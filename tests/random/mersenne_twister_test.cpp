// MT19937-64 behind the buffered stream: published reference outputs, the
// key built from seed words, and clones.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "runtime/support/alloc.hpp"
#include "runtime/support/alloc_testing.hpp"
#include "tests/support/generators.hpp"

namespace {

using namespace talvex::testing;

std::uint64_t next64(RandomGenerator *g) {
  const std::uint64_t high = g->ops->bits(32, g);
  return (high << 32) | g->ops->bits(32, g);
}

// Published outputs after init_by_array64 with the key
// {0x12345, 0x23456, 0x34567, 0x45678}.
constexpr std::uint64_t kReference[] = {
    7266447313870364031ull,  4946485549665804864ull,  16945909448695747420ull,
    16394063075524226720ull, 4873882236456199058ull,  14877448043947020171ull,
    6740343660852211943ull,  13857871200353263164ull, 5249110015610582907ull,
    10205081126064480383ull, 1235879089597390050ull,  17320312680810499042ull,
    16489141110565194782ull, 8942268601720066061ull,  13520575722002588570ull,
    14226945236717732373ull,
};

TEST(MersenneTwister, PublishedOutputsAfterTheTestKey) {
  OwnedGenerator g(MersenneTwister_alloc(nullptr), MersenneTwister_free);
  ASSERT_NE(g.g, nullptr);
  seed(g.g, {0x12345, 0, 0x23456, 0, 0x34567, 0, 0x45678, 0});
  for (std::uint64_t expected : kReference) EXPECT_EQ(next64(g.g), expected);
}

// Reals take 52 bits each from the same stream: f = the next 52 bits / 2^52.
TEST(MersenneTwister, RealsReadThePublishedStream) {
  OwnedGenerator g(MersenneTwister_alloc(nullptr), MersenneTwister_free);
  seed(g.g, {0x12345, 0, 0x23456, 0, 0x34567, 0, 0x45678, 0});
  constexpr int kReals = 16 * 64 / 52;
  mreal x[kReals];
  ASSERT_EQ(g->ops->reals(x, kReals, 0.0, 1.0, g.g), 0);
  auto streamBit = [](int i) { return (kReference[i / 64] >> (63 - i % 64)) & 1u; };
  for (int r = 0; r < kReals; ++r) {
    std::uint64_t f = 0;
    for (int b = 0; b < 52; ++b) f = (f << 1) | streamBit(52 * r + b);
    EXPECT_EQ(x[r], static_cast<mreal>(f) * 0x1p-52) << r;
  }
  mint v[4];
  OwnedGenerator h(MersenneTwister_alloc(nullptr), MersenneTwister_free);
  seed(h.g, {0x12345, 0, 0x23456, 0, 0x34567, 0, 0x45678, 0});
  ASSERT_EQ(h->ops->integers(v, 4, 0, 65535, h.g), 0);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(static_cast<std::uint64_t>(v[i]), (kReference[0] >> (48 - 16 * i)) & 0xFFFFu);
}

TEST(MersenneTwister, SeedWordsBuildTheKeyLowHalfFirst) {
  OwnedGenerator a(MersenneTwister_alloc(nullptr), MersenneTwister_free);
  OwnedGenerator b(MersenneTwister_alloc(nullptr), MersenneTwister_free);
  seed(a.g, {5489});
  seed(b.g, {5489, 0});
  EXPECT_EQ(bitsRun(a.g, 1500, 32), bitsRun(b.g, 1500, 32));

  seed(a.g, {1, 2, 3});
  seed(b.g, {1, 2, 3, 0});
  EXPECT_EQ(bitsRun(a.g, 700, 32), bitsRun(b.g, 700, 32));

  seed(a.g, {1, 2});
  seed(b.g, {2, 1});
  EXPECT_NE(bitsRun(a.g, 4, 32), bitsRun(b.g, 4, 32));
}

// An independent check of the recurrence and the tempering over many
// refills: plant our state in the standard library's engine (its text form
// is the 312 words and the index) and compare 64-bit outputs.
TEST(MersenneTwister, LongRunMatchesTheStandardEngine) {
  OwnedGenerator g(MersenneTwister_alloc(nullptr), MersenneTwister_free);
  seed(g.g, {0xDEADBEEF, 0x01234567, 77});
  const auto *inner = static_cast<RandomBuffer *>(g->state)->inner;
  const std::uint64_t *words = *static_cast<std::uint64_t *const *>(inner->state);
  std::stringstream text;
  for (int i = 0; i < 312; ++i) text << words[i] << ' ';
  text << 312;
  std::mt19937_64 reference;
  text >> reference;
  ASSERT_FALSE(text.fail());
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(next64(g.g), reference()) << "output " << i;
}

TEST(MersenneTwister, CloneContinuesFromTheSamePosition) {
  OwnedGenerator g(MersenneTwister_alloc(nullptr), MersenneTwister_free);
  seed(g.g, {42});
  (void)bitsRun(g.g, 1000, 13);  // past one refill, mid-word
  OwnedGenerator c(MersenneTwister_clone(g.g), MersenneTwister_free);
  ASSERT_NE(c.g, nullptr);
  EXPECT_EQ(bitsRun(g.g, 2000, 29), bitsRun(c.g, 2000, 29));
}

TEST(MersenneTwister, AllocationFailuresLeakNothing) {
  EXPECT_EQ(walkGeneratorAllocation(MersenneTwister_alloc, MersenneTwister_free,
                                    [](RandomGenerator *g) {
                                      OwnedGenerator c(MersenneTwister_clone(g),
                                                       MersenneTwister_free);
                                    }),
            9);  // outer record, ops, buffer record, words; inner, ops, holder, state
}

}  // namespace
