// Bit utilities against naive bit loops and the documented edge values.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "runtime/support/alloc.hpp"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/support/support.h"

namespace {

// Halves the word until nothing is left and counts the steps, so zero has length 0. The 64-bit
// parameter leaves room for the magnitude of INT32_MIN, which is 2^31.
mint naiveLength(std::uint64_t v) {
  mint n = 0;
  while (v != 0) { v >>= 1; ++n; }
  return n;
}
// Zero needs its own exit, since the loop would otherwise never meet a one bit. Its answer of 0 is
// the same one the tests expect from numzbitsint and numzbitsbigit.
mint naiveTrailing(std::uint64_t v) {
  if (v == 0) return 0;
  mint n = 0;
  while ((v & 1) == 0) { v >>= 1; ++n; }
  return n;
}
mint naivePopcount(std::uint32_t v) {
  mint n = 0;
  for (; v != 0; v >>= 1) n += v & 1;
  return n;
}
// Widens before negating, because -INT32_MIN overflows in 32 bits.
std::uint64_t magnitude(mint a) { return a < 0 ? -std::int64_t{a} : a; }

// Slot (2^(t+1) - 1) mod 67 must hold t, the position of the lowest one bit, and a slot no t
// reaches holds -1. For t = 2 the slot is 7, and nztab[7] is 2.
TEST(BitTables, NztabFollowsItsRule) {
  const mint first[] = {-1, 0, 38, 1, 14, 39, 22, 2, 11, 15};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(nztab[k], first[k]) << k;
  int unreached = 0;
  for (int k = 0; k < 67; ++k) {
    if (nztab[k] < 0) { ++unreached; continue; }
    const mint t = nztab[k];
    ASSERT_LT(t, 64);
    // (2^(t+1) - 1) mod 67 computed independently.
    std::uint64_t r = 1;
    for (mint i = 0; i <= t; ++i) r = r * 2 % 67;
    // Adding 66 subtracts 1 modulo 67 while staying unsigned: for t = 2, r is 8 and (8 + 66) % 67
    // is 7.
    EXPECT_EQ((r + 66) % 67, static_cast<std::uint64_t>(k));
  }
  // The 64 shifts fill 64 of the 67 slots. Slots 0 and 33 would need t = 65 and t = 64, and slot
  // 66 would need a power of two divisible by 67.
  EXPECT_EQ(unreached, 3);
  EXPECT_EQ(nztab[0], -1);
  EXPECT_EQ(nztab[33], -1);
  EXPECT_EQ(nztab[66], -1);
}

TEST(BitLength, EdgeValues) {
  const struct { mint a, bits; } rows[] = {
      {0, 0}, {1, 1}, {-1, 1}, {65535, 16}, {65536, 17}, {2147483647, 31},
      {INT32_MIN, 32}, {2, 2}, {3, 2}, {-65536, 17}, {32768, 16}};
  for (const auto &r : rows) EXPECT_EQ(MintBitLength(r.a), r.bits) << r.a;
  EXPECT_EQ(BigitBitLength(0x80000000u), 32);
  EXPECT_EQ(BigitBitLength(0), 0);
  EXPECT_EQ(BigitBitLength(0x7FFFFFFFu), 31);
}

TEST(BitLength, EveryWordBelow2To17AndRandomWordsMatchNaive) {
  for (std::uint32_t v = 0; v < (1u << 17); ++v) ASSERT_EQ(BigitBitLength(v), naiveLength(v)) << v;
  std::mt19937 gen(7);
  for (int i = 0; i < 100000; ++i) {
    // The random shift spreads the lengths; unshifted words would have length 32 about half the
    // time.
    const std::uint32_t v = gen() >> (gen() % 32);
    ASSERT_EQ(BigitBitLength(v), naiveLength(v));
    // Words with the top bit set turn negative here, so the expected length is that of the
    // magnitude: 0xFFFFFFFF becomes -1, of length 1.
    const mint a = static_cast<mint>(v);
    ASSERT_EQ(MintBitLength(a), naiveLength(magnitude(a)));
  }
}

TEST(GmpBitLength, MultiWord) {
  const umint w[] = {0, 1};
  // Words run from least to most significant: 32 for the low word plus 1 for the top one.
  EXPECT_EQ(GMPBitLength(w, 2), 33);
  const umint five[] = {5};
  EXPECT_EQ(GMPBitLength(five, 0), 0);
  EXPECT_EQ(GMPBitLength(five, 1), 3);
  const umint top0[] = {7, 0};
  EXPECT_EQ(GMPBitLength(top0, 2), 32);  // a zero top word contributes 0
}

TEST(TrailingZeros, EdgeValuesAndEveryShift) {
  EXPECT_EQ(numzbitsint(12), 2);
  EXPECT_EQ(numzbitsint(-12), 2);
  EXPECT_EQ(numzbitsint(7), 0);
  EXPECT_EQ(numzbitsint(0), 0);
  EXPECT_EQ(numzbitsint(INT32_MIN), 31);
  EXPECT_EQ(numzbitsbigit(0x80000000u), 31);
  EXPECT_EQ(numzbitsbigit(0), 0);
  std::mt19937 gen(11);
  for (int t = 0; t < 32; ++t)
    for (int i = 0; i < 200; ++i) {
      // Forcing bit 0 to one before the shift puts the lowest one bit exactly at t, so v is never
      // zero.
      const std::uint32_t v = (gen() | 1u) << t;
      ASSERT_EQ(numzbitsbigit(v), naiveTrailing(v));
      ASSERT_EQ(numzbitsint(static_cast<mint>(v)), naiveTrailing(magnitude(static_cast<mint>(v))));
    }
}

TEST(TrailingZeros, MultiWord) {
  const umint w[] = {0, 8};
  // The empty low word counts 32, and 8 adds 3.
  EXPECT_EQ(GMPZeroBitCount(w, 2), 35);
  const umint low[] = {4, 0};
  EXPECT_EQ(GMPZeroBitCount(low, 2), 2);
  const umint zero[] = {0, 0};
  EXPECT_EQ(GMPZeroBitCount(zero, 2), 0);  // no one bit at all
  EXPECT_EQ(GMPZeroBitCount(w, 0), 0);
}

TEST(Popcount, MatchesNaive) {
  EXPECT_EQ(bitcount(0xFFFFFFFFu), 32);
  EXPECT_EQ(bitcount(0), 0);
  EXPECT_EQ(BinaryBits(4), 3u);
  EXPECT_EQ(BinaryBits(5), 3u);
  EXPECT_EQ(BinaryBits(0), 0u);
  std::mt19937 gen(3);
  for (int i = 0; i < 100000; ++i) {
    const std::uint32_t v = gen();
    ASSERT_EQ(bitcount(v), naivePopcount(v));
  }
  // Legendre: the exponent of 2 in u! for small u, by summing floor(u / 2^k).
  for (std::uint32_t u = 0; u < 2000; ++u) {
    std::uint32_t e = 0;
    // For u = 5 this sums 5/2 + 5/4 = 2 + 1 = 3.
    for (std::uint32_t p = 2; p <= u; p *= 2) e += u / p;
    ASSERT_EQ(BinaryBits(u), e) << u;
  }
}

TEST(PowerOfTwo, Rows) {
  // Only a and d have a single one bit across all their words; b has a second one in its low word,
  // and e ends in 6, which has two.
  const mint a[] = {0, 0, 4}, b[] = {1, 0, 4}, c[] = {0}, d[] = {0, static_cast<mint>(0x80000000u)},
             e[] = {0, 6};
  EXPECT_EQ(GMPPowerOfTwo(a, 3), 1);
  EXPECT_EQ(GMPPowerOfTwo(b, 3), 0);
  EXPECT_EQ(GMPPowerOfTwo(c, 1), 0);
  EXPECT_EQ(GMPPowerOfTwo(a, 0), 0);
  EXPECT_EQ(GMPPowerOfTwo(d, 2), 1);
  EXPECT_EQ(GMPPowerOfTwo(e, 2), 0);
}

TEST(BitVector, SizesMarksAndQueries) {
  const long live = talvex::mem::liveBlocks();
  umint *v = New_BV(0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v[0], 0u);
  talvex::mem::release(v);
  // The argument is the highest index, inclusive: bits 0 to 64 need 64 / 32 + 1 words.
  v = New_BV(64);  // three words
  ASSERT_NE(v, nullptr);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(v[k], 0u);
  BV_Mark(v, 33);
  // The query answers the masked bit and not 0 or 1: index 33 is bit 1 of word 1, hence 2.
  EXPECT_EQ(BV_SetQ(v, 33), 2u);
  EXPECT_EQ(BV_SetQ(v, 32), 0u);
  BV_Mark(v, 64);
  EXPECT_EQ(v[2], 1u);
  BV_Mark(v, 31);
  EXPECT_EQ(BV_SetQ(v, 31), 0x80000000u);
  BV_Mark(v, -1);  // ignored
  EXPECT_EQ(BV_SetQ(v, -1), 0u);
  // The ignored mark must also leave the words as the earlier marks set them.
  EXPECT_EQ(v[0], 0x80000000u);
  EXPECT_EQ(v[1], 2u);
  talvex::mem::release(v);
  EXPECT_EQ(New_BV(-1), nullptr);
  {
    talvex::mem::FailAllocationAfter fault(0);
    EXPECT_EQ(New_BV(10), nullptr);
  }
  EXPECT_EQ(talvex::mem::liveBlocks(), live);
}

}  // namespace
