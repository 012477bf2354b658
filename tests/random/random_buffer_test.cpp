// The buffered bit stream: bit-exact consumption, inline integer and real
// loops equal to one bits call per value, the generic draws on the same
// stream, the uniform draws on the current generator, and the rounding of
// multi-word naturals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/random/random_internal.hpp"
#include "runtime/support/alloc_testing.hpp"
#include "tests/support/generators.hpp"
#include "tests/support/isa_variants.hpp"

namespace {

using namespace talvex::testing;

// A fill that writes a counter, so every word of the stream is known:
// refill r writes r * 100 + i into word i.
mint gRefills = 0;
mint countingFill(umint *words, mint *size, mint *bitCount, RandomGenerator *) noexcept {
  for (mint i = 0; i < *size; ++i) words[i] = static_cast<umint>(gRefills * 100 + i) * 0x9E3779B9u;
  ++gRefills;
  *bitCount = 32;
  return 0;
}
umint streamWord(mint refill, mint i) { return static_cast<umint>(refill * 100 + i) * 0x9E3779B9u; }

struct Counting {
  OwnedGenerator g{RandomBuffer_new(countingFill, 4), RandomBuffer_delete};
  Counting() { gRefills = 0; }
};

TEST(BufferedBits, FiveThenTwentySevenBitsConsumeOneWord) {
  Counting c;
  const umint w0 = streamWord(0, 0);
  EXPECT_EQ(c.g->ops->bits(5, c.g.g), w0 >> 27);
  EXPECT_EQ(c.g->ops->bits(27, c.g.g), w0 & 0x7FFFFFFu);
  EXPECT_EQ(bufferOf(c.g.g)->position, 1);
  EXPECT_EQ(bufferOf(c.g.g)->bitCount, 32);
  EXPECT_EQ(c.g->ops->bits(1, c.g.g), streamWord(0, 1) >> 31);
}

TEST(BufferedBits, ThirtyTwoBitsOnAFreshBuffer) {
  Counting c;
  EXPECT_EQ(c.g->ops->bits(32, c.g.g), streamWord(0, 0));
  EXPECT_EQ(bufferOf(c.g.g)->position, 1);
  EXPECT_EQ(bufferOf(c.g.g)->bitCount, 32);
  EXPECT_EQ(gRefills, 1);
}

// Every draw width against a naive reading of the known stream, across
// refills: bits(n) is the next n bits, first one most significant.
TEST(BufferedBits, EveryWidthReadsTheStreamInOrder) {
  Counting c;
  std::uint64_t consumed = 0;
  auto streamBit = [](std::uint64_t i) {
    const mint word = static_cast<mint>(i / 32);
    return (streamWord(word / 4, word % 4) >> (31 - i % 32)) & 1u;
  };
  for (int round = 0; round < 300; ++round) {
    const mint n = 1 + (round * 7) % 32;
    umint expected = 0;
    for (mint b = 0; b < n; ++b) expected = (expected << 1) | streamBit(consumed++);
    ASSERT_EQ(c.g->ops->bits(n, c.g.g), expected) << "round " << round << " n " << n;
  }
}

// A fill that fails on its second call: draws stop there with its code.
mint failingFill(umint *words, mint *size, mint *bitCount, RandomGenerator *) noexcept {
  if (gRefills++ > 0) return 77;
  for (mint i = 0; i < *size; ++i) words[i] = 0xFFFFFFFFu;
  *bitCount = 32;
  return 0;
}

TEST(RandomBuffer, AFailedRefillStopsTheDraw) {
  gRefills = 0;
  OwnedGenerator g(RandomBuffer_new(failingFill, 2), RandomBuffer_delete);
  mint ints[8];
  std::fill(ints, ints + 8, -1);
  // Taking the last bits of the buffer moves on and refills, so the value
  // whose draw set off the failed refill is not delivered either.
  EXPECT_EQ(g->ops->integers(ints, 8, 0, 255, g.g), 77);
  EXPECT_EQ(ints[6], 255);
  EXPECT_EQ(ints[7], -1);
  gRefills = 0;
  OwnedGenerator h(RandomBuffer_new(failingFill, 2), RandomBuffer_delete);
  std::fill(ints, ints + 8, -1);
  EXPECT_EQ(h->ops->integers(ints, 8, 0, 65535, h.g), 77);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ints[i], 65535) << i;
  for (int i = 3; i < 8; ++i) EXPECT_EQ(ints[i], -1) << i;
  gRefills = 0;
  OwnedGenerator r(RandomBuffer_new(failingFill, 2), RandomBuffer_delete);
  mreal reals[3] = {-1, -1, -1};
  EXPECT_EQ(r->ops->reals(reals, 3, 0.0, 1.0, r.g), 77);
  EXPECT_EQ(reals[0], 1.0 - 0x1p-52);
  EXPECT_EQ(reals[1], -1.0);
}

TEST(BufferData, CopyClearAndEmptyState) {
  BufferData *b = BufferData_new(6);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size, 6);
  EXPECT_EQ(b->position, 6);
  EXPECT_EQ(b->bitCount, 0);
  EXPECT_EQ(b->capacity, 6);
  for (mint i = 0; i < 6; ++i) b->words[i] = 10u + static_cast<umint>(i);
  b->position = 2;
  b->bitCount = 17;
  BufferData *c = BufferData_copy(b);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::memcmp(c->words, b->words, 6 * sizeof(umint)), 0);
  EXPECT_EQ(c->position, 2);
  EXPECT_EQ(c->bitCount, 17);
  EXPECT_EQ(BufferData_clear(c), c);
  EXPECT_EQ(c->position, 6);
  EXPECT_EQ(c->bitCount, 0);
  EXPECT_EQ(BufferData_copy(nullptr), nullptr);
  BufferData_delete(b);
  BufferData_delete(c);
  BufferData_delete(nullptr);
}

// A word count whose byte size does not fit the address space gets no
// buffer (a wrapped size would give a tiny block with a huge capacity).
TEST(BufferData, WordCountBeyondTheAddressSpaceIsRefused) {
  if constexpr (sizeof(void *) == 4) {
    EXPECT_EQ(BufferData_new(0x40000000), nullptr);
    EXPECT_EQ(BufferData_new(0x7FFFFFFF), nullptr);
    EXPECT_EQ(RandomBuffer_new(countingFill, 0x40000001), nullptr);
  } else {
    GTEST_SKIP() << "every mint word count fits a 64-bit address space";
  }
}

TEST(RandomBuffer, OpsTableAndWordFillStub) {
  Counting c;
  EXPECT_NE(c.g->ops->bits, nullptr);
  EXPECT_EQ(c.g->ops->reserved4, nullptr);
  umint out[2] = {7, 7};
  EXPECT_EQ(c.g->ops->wordFill(out, 2, c.g.g), RANDOM_ERR_NO_OPERATION);
  EXPECT_EQ(out[0], 7u);
  OwnedGenerator empty(RandomBuffer_new(countingFill, 0), RandomBuffer_delete);
  ASSERT_NE(empty.g, nullptr);
  EXPECT_EQ(bufferOf(empty.g), nullptr);
  mint v[1];
  EXPECT_EQ(empty->ops->integers(v, 1, 0, 9, empty.g), RANDOM_ERR_NO_OPERATION);
}

// Inline loops against per-value bits calls on a clone: same values, and
// the clone's stream continues at the very same bit afterwards.
struct RangeCase {
  mint lo, hi;
};
void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.lo << ".." << c.hi; }
constexpr RangeCase kRanges[] = {
    {0, 1},    {0, 6},      {3, 9},          {0, 7},         {-5, 250},  {0, 999},
    {0, 1023}, {1, 65536},  {0, 65535},      {-1000000, 1000000},
    {0, 2147483647},        {-2147483647 - 1, 2147483647},   {-2147483647 - 1, -1},
};

umint naiveInteger(RandomGenerator *g, mint lo, mint hi) {
  const umint width = static_cast<umint>(hi) - static_cast<umint>(lo);
  mint L = 0;
  while (L < 32 && (width >> L) != 0) ++L;
  umint v;
  do v = g->ops->bits(L, g);
  while (v > width);
  return static_cast<umint>(lo) + v;
}

class IntegersEqualBits : public ::testing::TestWithParam<std::tuple<Method, RangeCase>> {};

TEST_P(IntegersEqualBits, LongRun) {
  const auto [m, r] = GetParam();
  OwnedGenerator a(m.allocate(nullptr), m.free);
  ASSERT_NE(a.g, nullptr);
  seed(a.g, {2024, 12});
  (void)a->ops->bits(3, a.g);  // start mid-word
  OwnedGenerator b(m.clone(a.g), m.free);
  ASSERT_NE(b.g, nullptr);
  constexpr mint kN = 20000;
  std::vector<mint> fast(kN), slow(kN);
  ASSERT_EQ(a->ops->integers(fast.data(), kN, r.lo, r.hi, a.g), 0);
  for (mint i = 0; i < kN; ++i) slow[i] = static_cast<mint>(naiveInteger(b.g, r.lo, r.hi));
  ASSERT_EQ(fast, slow);
  EXPECT_EQ(bufferOf(a.g)->position, bufferOf(b.g)->position);
  EXPECT_EQ(bufferOf(a.g)->bitCount, bufferOf(b.g)->bitCount);
  EXPECT_EQ(bitsRun(a.g, 64, 17), bitsRun(b.g, 64, 17));
  for (mint v : fast) {
    ASSERT_GE(v, r.lo);
    ASSERT_LE(v, r.hi);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, IntegersEqualBits,
                         ::testing::Combine(::testing::ValuesIn(kMethods),
                                            ::testing::ValuesIn(kRanges)));

// The generic draw on a generator that has only the bits operation gives
// the same values as the inline loop on the same stream.
RandomGenerator *bitsOnly(RandomGenerator *source) {
  RandomGenerator *g = RandomGenerator_newGeneric();
  g->ops->bits = source->ops->bits;
  g->state = source->state;
  return g;
}

class GenericEqualsBuffered : public ::testing::TestWithParam<Method> {};

TEST_P(GenericEqualsBuffered, IntegersAndReals) {
  const Method m = GetParam();
  OwnedGenerator a(m.allocate(nullptr), m.free);
  seed(a.g, {99});
  (void)a->ops->bits(11, a.g);
  OwnedGenerator b(m.clone(a.g), m.free);
  RandomGenerator *generic = bitsOnly(b.g);
  constexpr mint kN = 5000;
  for (const RangeCase r : kRanges) {
    std::vector<mint> x(kN), y(kN);
    ASSERT_EQ(a->ops->integers(x.data(), kN, r.lo, r.hi, a.g), 0);
    ASSERT_EQ(Generic_randomMIntegers(y.data(), kN, r.lo, r.hi, generic), 0);
    ASSERT_EQ(x, y) << r.lo << ".." << r.hi;
  }
  const mreal bounds[][2] = {{0.0, 1.0}, {-3.5, 2.25}, {1e300, 1.5e300}, {5.0, 5.0}, {2.0, -1.0}};
  for (const auto &bd : bounds) {
    std::vector<mreal> x(kN), y(kN);
    ASSERT_EQ(a->ops->reals(x.data(), kN, bd[0], bd[1], a.g), 0);
    ASSERT_EQ(Generic_randomMReals(y.data(), kN, bd[0], bd[1], generic), 0);
    ASSERT_EQ(std::memcmp(x.data(), y.data(), kN * sizeof(mreal)), 0) << bd[0] << " " << bd[1];
  }
  EXPECT_EQ(bitsRun(a.g, 10, 32), bitsRun(b.g, 10, 32));
  RandomGenerator_deleteGeneric(generic);
}

INSTANTIATE_TEST_SUITE_P(Methods, GenericEqualsBuffered, ::testing::ValuesIn(kMethods));

// A real is the next 52 bits of the stream: 20 high, then 32 low.
TEST(BufferedReals, FiftyTwoBitsPerValue) {
  Counting c;
  mreal x[2];
  ASSERT_EQ(c.g->ops->reals(x, 2, 0.0, 1.0, c.g.g), 0);
  const umint w0 = streamWord(0, 0), w1 = streamWord(0, 1), w2 = streamWord(0, 2);
  const std::uint64_t f0 = (std::uint64_t{w0} << 20) | (w1 >> 12);
  EXPECT_EQ(x[0], std::ldexp(static_cast<mreal>(f0), -52));
  const std::uint64_t f1 = ((std::uint64_t{w1} & 0xFFF) << 40) | (std::uint64_t{w2} << 8) |
                           (streamWord(0, 3) >> 24);
  EXPECT_EQ(x[1], std::ldexp(static_cast<mreal>(f1), -52));
  EXPECT_EQ(bufferOf(c.g.g)->position, 3);
  EXPECT_EQ(bufferOf(c.g.g)->bitCount, 24);
}

// The real loop reads runs of values at once between refills; from every
// bit offset into a word, and across many refills, it gives the values of
// one 20-bit and one 32-bit bits call per value and leaves the stream where
// those calls leave it.
class RealsEqualBits : public ::testing::TestWithParam<std::tuple<Method, int>> {};

TEST_P(RealsEqualBits, FromEveryOffsetAcrossRefills) {
  const auto [m, offset] = GetParam();
  OwnedGenerator a(m.allocate(nullptr), m.free);
  ASSERT_NE(a.g, nullptr);
  seed(a.g, {77, static_cast<umint>(offset)});
  for (int taken = 0; taken < offset; taken += 16)
    (void)a->ops->bits(offset - taken < 16 ? offset - taken : 16, a.g);
  OwnedGenerator b(m.clone(a.g), m.free);
  ASSERT_NE(b.g, nullptr);
  for (const mint n : {1, 7, 3001}) {
    std::vector<mreal> fast(static_cast<std::size_t>(n));
    ASSERT_EQ(a->ops->reals(fast.data(), n, 0.0, 1.0, a.g), 0);
    for (mint i = 0; i < n; ++i) {
      const umint high = b->ops->bits(20, b.g);
      const umint low = b->ops->bits(32, b.g);
      const mreal want = std::ldexp(static_cast<mreal>((std::uint64_t{high} << 32) | low), -52);
      ASSERT_EQ(fast[static_cast<std::size_t>(i)], want) << n << " " << i;
    }
    EXPECT_EQ(bufferOf(a.g)->position, bufferOf(b.g)->position) << n;
    EXPECT_EQ(bufferOf(a.g)->bitCount, bufferOf(b.g)->bitCount) << n;
  }
  EXPECT_EQ(bitsRun(a.g, 64, 17), bitsRun(b.g, 64, 17));
}

INSTANTIATE_TEST_SUITE_P(Methods, RealsEqualBits,
                         ::testing::Combine(::testing::ValuesIn(kMethods),
                                            ::testing::Values(0, 1, 11, 12, 20, 21, 31, 32, 45)));

// Every instruction-set variant of the refills and of the real conversion
// gives the baseline's stream: words, integers and reals, bit for bit.
TEST_P(GenericEqualsBuffered, EveryVariantGivesTheBaselineStream) {
  const Method m = GetParam();
  std::vector<umint> words[talvex::isa::kLevels];
  std::vector<mint> ints[talvex::isa::kLevels];
  std::vector<mreal> reals[talvex::isa::kLevels];
  isa_test::forEachVariant([&](talvex::isa::Level l) {
    OwnedGenerator a(m.allocate(nullptr), m.free);
    ASSERT_NE(a.g, nullptr);
    seed(a.g, {31337, 5});
    words[l] = bitsRun(a.g, 3000, 32);
    ints[l].resize(8000);
    ASSERT_EQ(a->ops->integers(ints[l].data(), 4000, -7, 999, a.g), 0);
    ASSERT_EQ(a->ops->integers(ints[l].data() + 4000, 4000, 0, 1023, a.g), 0);
    reals[l].resize(4000);
    ASSERT_EQ(a->ops->reals(reals[l].data(), 4000, -2.5, 3.0, a.g), 0);
    if (l == talvex::isa::kBaseline) return;
    EXPECT_EQ(words[l], words[0]);
    EXPECT_EQ(ints[l], ints[0]);
    EXPECT_EQ(std::memcmp(reals[l].data(), reals[0].data(), sizeof(mreal) * 4000), 0);
  });
}

// The block paths (runs read straight from the buffer words, in every
// instruction-set variant) against one draw at a time on a twin generator:
// from many bit offsets, for many counts around the chunk and group sizes
// and across refills, on the three methods and on short buffers where a run
// holds a value or two. The values and the stream position afterwards must
// be those of per-candidate bits calls.
struct Twin {
  OwnedGenerator a, b;
};

// A fill that numbers its own refills (the counter is the inner
// generator's state), so two generators give the same stream.
mint numberedFill(umint *words, mint *size, mint *bitCount, RandomGenerator *inner) noexcept {
  auto *refill = static_cast<mint *>(inner->state);
  for (mint i = 0; i < *size; ++i)
    words[i] = (static_cast<umint>(*refill * 7919 + i) * 0x9E3779B9u) ^ 0x5BD1E995u;
  ++*refill;
  *bitCount = 32;
  return 0;
}
void freeNumbered(RandomGenerator *g) noexcept {
  auto *rb = static_cast<RandomBuffer *>(g->state);
  delete static_cast<mint *>(rb->inner->state);
  RandomGenerator_deleteGeneric(rb->inner);
  RandomBuffer_delete(g);
}
RandomGenerator *newNumbered(mint words) {
  RandomGenerator *g = RandomBuffer_new(numberedFill, words);
  RandomGenerator *inner = RandomGenerator_newGeneric();
  inner->state = new mint(0);
  static_cast<RandomBuffer *>(g->state)->inner = inner;
  return g;
}

// offset bits consumed from both, in draws of at most 16 bits.
void skip(RandomGenerator *g, int offset) {
  for (int taken = 0; taken < offset; taken += 16)
    (void)g->ops->bits(offset - taken < 16 ? offset - taken : 16, g);
}

void expectSamePosition(RandomGenerator *a, RandomGenerator *b) {
  EXPECT_EQ(bufferOf(a)->position, bufferOf(b)->position);
  EXPECT_EQ(bufferOf(a)->bitCount, bufferOf(b)->bitCount);
  EXPECT_EQ(bitsRun(a, 3, 32), bitsRun(b, 3, 32));
}

void blockPathsAgainstOneAtATime(RandomGenerator *a, RandomGenerator *b) {
  const mint counts[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 127, 128, 129, 255, 256, 385, 1000, 4099};
  const RangeCase ranges[] = {{0, 999}, {0, 1023}, {-5, 250}, {0, 1}, {1, 65536}, {0, 65535},
                              {-2147483647 - 1, 2147483647}, {0, 2147483647}};
  for (const mint n : counts) {
    std::vector<mreal> fast(static_cast<std::size_t>(n));
    ASSERT_EQ(a->ops->reals(fast.data(), n, -1.0, 3.0, a), 0);
    for (mint i = 0; i < n; ++i) {
      const umint high = b->ops->bits(20, b);
      const umint low = b->ops->bits(32, b);
      const mreal v = std::ldexp(static_cast<mreal>((std::uint64_t{high} << 32) | low), -52);
      ASSERT_EQ(fast[static_cast<std::size_t>(i)], -1.0 + 4.0 * v) << "reals " << n << " at " << i;
    }
    expectSamePosition(a, b);
    for (const RangeCase r : ranges) {
      std::vector<mint> ints(static_cast<std::size_t>(n));
      ASSERT_EQ(a->ops->integers(ints.data(), n, r.lo, r.hi, a), 0);
      for (mint i = 0; i < n; ++i)
        ASSERT_EQ(ints[static_cast<std::size_t>(i)], static_cast<mint>(naiveInteger(b, r.lo, r.hi)))
            << r.lo << ".." << r.hi << " " << n << " at " << i;
      expectSamePosition(a, b);
    }
  }
}

TEST(IsaVariants, RandomBlockPathsEqualOneDrawAtATime) {
  const int offsets[] = {0, 1, 3, 4, 5, 12, 20, 31, 33, 51, 63};
  isa_test::forEachVariant([&](talvex::isa::Level) {
    for (const Method &m : kMethods) {
      for (const int offset : offsets) {
        SCOPED_TRACE(::testing::Message() << m.name << " offset " << offset);
        OwnedGenerator a(m.allocate(nullptr), m.free);
        ASSERT_NE(a.g, nullptr);
        seed(a.g, {4242, static_cast<umint>(offset)});
        skip(a.g, offset);
        OwnedGenerator b(m.clone(a.g), m.free);
        ASSERT_NE(b.g, nullptr);
        blockPathsAgainstOneAtATime(a.g, b.g);
      }
    }
    for (const mint words : {1, 2, 3, 4, 5, 13, 14}) {
      for (const int offset : {0, 7, 30}) {
        SCOPED_TRACE(::testing::Message() << words << " words, offset " << offset);
        OwnedGenerator a(newNumbered(words), freeNumbered), b(newNumbered(words), freeNumbered);
        skip(a.g, offset);
        skip(b.g, offset);
        blockPathsAgainstOneAtATime(a.g, b.g);
      }
    }
  });
}

// A finite doubled width whose base hi - 2 (hi - lo) overflows cannot give
// reals on [lo, hi): both draws refuse it, without consuming bits.
TEST(BufferedReals, OverflowingBaseIsARangeError) {
  Counting c;
  RandomGenerator *generic = bitsOnly(c.g.g);
  const mreal bounds[][2] = {{-1.2e308, -0.4e308}, {1.2e308, 0.4e308}};
  for (const auto &bd : bounds) {
    mreal x[4] = {};
    EXPECT_EQ(Generic_randomMReals(x, 4, bd[0], bd[1], generic), RANDOM_ERR_RANGE);
    EXPECT_EQ(c.g->ops->reals(x, 4, bd[0], bd[1], c.g.g), RANDOM_ERR_RANGE) << bd[0];
    EXPECT_EQ(bufferOf(c.g.g)->bitCount, 0);
    EXPECT_EQ(gRefills, 0);
  }
  RandomGenerator_deleteGeneric(generic);
}

TEST(BufferedIntegers, RejectionConsumesExactlyLBitsPerAttempt) {
  Counting c;
  OwnedGenerator d(RandomBuffer_new(countingFill, 4), RandomBuffer_delete);
  constexpr mint kN = 300;
  mint out[kN];
  ASSERT_EQ(c.g->ops->integers(out, kN, 0, 6, c.g.g), 0);
  gRefills = 0;  // d reads the same stream from its start
  int k = 0;
  for (mint i = 0; i < kN; ++i) {
    umint v;
    do {
      v = d->ops->bits(3, d.g);
      ++k;
    } while (v == 7);
    ASSERT_EQ(out[i], static_cast<mint>(v));
  }
  EXPECT_GT(k, kN);  // some 7s were thrown away
  EXPECT_EQ(bufferOf(c.g.g)->position, bufferOf(d.g)->position);
  EXPECT_EQ(bufferOf(c.g.g)->bitCount, bufferOf(d.g)->bitCount);
}

TEST(GenericDraws, EdgeCases) {
  Counting c;
  RandomGenerator *generic = bitsOnly(c.g.g);
  mint ints[5];
  ASSERT_EQ(Generic_randomMIntegers(ints, 5, 4, 4, generic), 0);
  for (mint v : ints) EXPECT_EQ(v, 4);
  EXPECT_EQ(bufferOf(c.g.g)->bitCount, 0);  // nothing drawn
  // 0..7: three bits per value, groups of ten per word and two more.
  mint eight[10];
  ASSERT_EQ(Generic_randomMIntegers(eight, 10, 0, 7, generic), 0);
  for (mint i = 0; i < 10; ++i)
    EXPECT_EQ(static_cast<umint>(eight[i]), (streamWord(0, 0) >> (29 - 3 * i)) & 7u) << i;
  mreal reals[3];
  ASSERT_EQ(Generic_randomMReals(reals, 3, 2.5, 2.5, generic), 0);
  for (mreal v : reals) EXPECT_EQ(v, 2.5);
  EXPECT_EQ(Generic_randomMReals(reals, 3, 0.0, INFINITY, generic), RANDOM_ERR_RANGE);
  RandomGenerator *none = RandomGenerator_newGeneric();
  EXPECT_EQ(Generic_randomMIntegers(ints, 5, 0, 9, none), RANDOM_ERR_NO_OPERATION);
  EXPECT_EQ(Generic_randomMReals(reals, 3, 0.0, 1.0, none), RANDOM_ERR_NO_OPERATION);
  RandomGenerator_deleteGeneric(none);
  RandomGenerator_deleteGeneric(generic);
}

TEST(GenericGenerator, CopyKeepsSlotsOneToSixOnly) {
  RandomGenerator *g = RandomGenerator_newGeneric();
  EXPECT_EQ(g->ops->integers, Generic_randomMIntegers);
  EXPECT_EQ(g->ops->reals, Generic_randomMReals);
  EXPECT_EQ(g->ops->bits, nullptr);
  g->ops->reserved5 = reinterpret_cast<void (*)(void)>(&RandomGenerator_newGeneric);
  g->ops->reserved6 = reinterpret_cast<void (*)(void)>(&RandomGenerator_newGeneric);
  RandomGenerator *c = RandomGenerator_copyGeneric(g);
  EXPECT_NE(c->ops, g->ops);
  EXPECT_EQ(c->ops->reserved5, g->ops->reserved5);
  EXPECT_EQ(c->ops->reserved6, nullptr);
  EXPECT_EQ(c->state, nullptr);
  EXPECT_EQ(c->tag, nullptr);
  EXPECT_EQ(RandomDistributionFunctionArray_copy(g), nullptr);
  RandomDistributionFunctionArray_delete(g);
  RandomGenerator_deleteGeneric(c);
  RandomGenerator_deleteGeneric(g);
}

// ---- uniform draws on the current generator ----

class UniformDraws : public ::testing::Test {
 protected:
  void SetUp() override {
    const umint s = 11;
    ASSERT_EQ(talvex::rng::RandomState_seedByCode(&s, 3), 0);
  }
};

TEST_F(UniformDraws, IntegerBoundsInEitherOrder) {
  mint out[400];
  ASSERT_EQ(UniformRandomMIntegers(out, 400, 9, 3), 0);
  bool seen[10] = {};
  for (mint v : out) {
    ASSERT_GE(v, 3);
    ASSERT_LE(v, 9);
    seen[v] = true;
  }
  for (int v = 3; v <= 9; ++v) EXPECT_TRUE(seen[v]) << v;
  RandomGenerator *g = talvex::rng::RandomGenerator_current();
  const BufferData before = *bufferOf(g);
  ASSERT_EQ(UniformRandomMIntegers(out, 5, -4, -4), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], -4);
  EXPECT_EQ(bufferOf(g)->position, before.position);
  EXPECT_EQ(bufferOf(g)->bitCount, before.bitCount);
}

TEST_F(UniformDraws, Reals) {
  mreal out[1000];
  ASSERT_EQ(UniformRandomMReals(out, 1000, -2.0, 3.0), 0);
  double sum = 0;
  for (mreal v : out) {
    ASSERT_GE(v, -2.0);
    ASSERT_LT(v, 3.0);
    sum += v;
  }
  EXPECT_NEAR(sum / 1000, 0.5, 0.25);
  ASSERT_EQ(UniformRandomMReals(out, 3, 7.0, 7.0), 0);
  EXPECT_EQ(out[2], 7.0);
  EXPECT_EQ(UniformRandomMReals(out, 3, 0.0, 1e308), RANDOM_ERR_RANGE);
}

TEST_F(UniformDraws, ComplexesTakeRealPartsThenImaginaryParts) {
  RandomGenerator *g = talvex::rng::RandomGenerator_current();
  OwnedGenerator twin(MersenneTwister_clone(g), MersenneTwister_free);
  mcomplex z[3];
  ASSERT_EQ(UniformRandomMComplexes(z, 3, 0.0, 10.0, 1.0, 11.0), 0);
  mreal re[3], im[3];
  ASSERT_EQ(twin->ops->reals(re, 3, 0.0, 1.0, twin.g), 0);
  ASSERT_EQ(twin->ops->reals(im, 3, 10.0, 11.0, twin.g), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(z[i].re, re[i]);
    EXPECT_EQ(z[i].im, im[i]);
  }
  const long live = talvex::mem::liveBlocks();
  {
    talvex::mem::FailAllocationAfter fault(0);
    EXPECT_EQ(UniformRandomMComplexes(z, 3, 0.0, 0.0, 1.0, 1.0), TALVEX_ERR_MEMORY);
  }
  EXPECT_EQ(talvex::mem::liveBlocks(), live);
}

// ---- vecToMRealRounded ----

TEST(VecToMRealRounded, Cases) {
  mint e = 99;
  const umint twoTo32[] = {0, 1};
  EXPECT_EQ(vecToMRealRounded(twoTo32, 2, &e, 0), 0.5);
  EXPECT_EQ(e, -31);
  EXPECT_EQ(vecToMRealRounded(twoTo32, 0, &e, 0), 0.0);
  EXPECT_EQ(e, 0);
  const umint one[] = {6};
  EXPECT_EQ(vecToMRealRounded(one, 1, &e, 0), 0.75);
  EXPECT_EQ(e, -29);
  // 2^53 + 1: 54 bits, the last one below the 53 kept.
  const umint tie[] = {1, 0x200000};
  const mreal truncated = 0.5;
  for (mint mode : {0, 1, 2, 3}) {
    EXPECT_EQ(vecToMRealRounded(tie, 2, &e, mode), truncated) << mode;
    EXPECT_EQ(e, -10);
  }
  EXPECT_EQ(vecToMRealRounded(tie, 2, &e, 4), 0.5 + 0x1p-53);
  // 2^53 + 3: a tie whose kept last bit is 1 rounds up in the even mode.
  const umint oddTie[] = {3, 0x200000};
  EXPECT_EQ(vecToMRealRounded(oddTie, 2, &e, 1), 0.5 + 0x1p-52);
  // Above the tie: any lower bit rounds up.
  const umint above[] = {1, 0x400, 0x80000000u};
  EXPECT_EQ(vecToMRealRounded(above, 3, &e, 0), 0.5);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(vecToMRealRounded(above, 3, &e, 1), 0.5 + 0x1p-53);
  // Leading zero digits are skipped; the exponent still counts all n words.
  const umint padded[] = {0, 1, 0};
  EXPECT_EQ(vecToMRealRounded(padded, 3, &e, 0), 0.5);
  EXPECT_EQ(e, -63);
}

// A negative digit count is an empty number: nothing before the array is
// read.
TEST(VecToMRealRounded, NegativeCountIsZero) {
  const umint digits[] = {5, 7};
  for (mint n : {-1, -2, -100}) {
    mint e = 99;
    EXPECT_EQ(vecToMRealRounded(digits + 2, n, &e, 0), 0.0) << n;
    EXPECT_EQ(e, 0) << n;
  }
}

// Differential: for random 2- and 3-word naturals, the result times
// 2^(32 n + e) agrees with the nearest-even conversion of long double
// arithmetic where it is exact enough to tell.
TEST(VecToMRealRounded, AgreesWithNearestEvenOnTwoWords) {
  std::uint64_t x = 0x123456789ABCDEFull;
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const umint d[] = {static_cast<umint>(x), static_cast<umint>(x >> 32) | 1u};
    mint e;
    const mreal v = vecToMRealRounded(d, 2, &e, 1);
    const mreal expected = static_cast<mreal>(x | (std::uint64_t{1} << 32));  // nearest even
    ASSERT_EQ(std::ldexp(v, 64 + e), expected) << std::hex << x;
  }
}

}  // namespace
