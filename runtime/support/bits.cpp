// Exported bit utilities on 32-bit words, multi-word naturals (least
// significant word first) and bit vectors (bit i is bit i%32 of word i/32).
#include <bit>
#include <cstdint>

#include "runtime/support/alloc.hpp"
#include "runtime/support/bits.hpp"
#include "runtime/support/support.h"

namespace tb = talvex::bits;

static_assert(tb::kBitLengthTable[0] == 0 && tb::kBitLengthTable[1] == 1 &&
              tb::kBitLengthTable[3] == 2 && tb::kBitLengthTable[32768] == 16 &&
              tb::kBitLengthTable[65535] == 16);
// Spot checks of the rule: t = 15 gives 2^16 - 1 = 65535 = 67 * 978 + 9, hence entry 9 holds 15.
static_assert(tb::kTrailingZeroTable[0] == -1 && tb::kTrailingZeroTable[1] == 0 &&
              tb::kTrailingZeroTable[2] == 38 && tb::kTrailingZeroTable[3] == 1 &&
              tb::kTrailingZeroTable[9] == 15 && tb::kTrailingZeroTable[33] == -1 &&
              tb::kTrailingZeroTable[66] == -1);

extern "C" {

const mint nztab[67] = {
#define TZ(k) tb::kTrailingZeroTable[k]
#define TZ10(k) TZ(k), TZ(k + 1), TZ(k + 2), TZ(k + 3), TZ(k + 4), TZ(k + 5), TZ(k + 6), \
                TZ(k + 7), TZ(k + 8), TZ(k + 9)
    TZ10(0), TZ10(10), TZ10(20), TZ10(30), TZ10(40), TZ10(50),
    TZ(60), TZ(61), TZ(62), TZ(63), TZ(64), TZ(65), TZ(66)
#undef TZ10
#undef TZ
};

// Negative values count by magnitude: -8 gives 4, the smallest mint 32.
mint MintBitLength(mint a) noexcept { return tb::wordBitLength(tb::magnitude(a)); }

mint BigitBitLength(umint u) noexcept { return tb::wordBitLength(u); }

// Only the top word is examined, so it must be nonzero for an exact length; {0, 1} gives 32 + 1 =
// 33.
mint GMPBitLength(const umint *w, mint n) noexcept {
  if (n <= 0 || w == nullptr) return 0;
  return 32 * (n - 1) + tb::wordBitLength(w[n - 1]);
}

mint numzbitsint(mint a) noexcept { return tb::wordTrailingZeros(tb::magnitude(a)); }

mint numzbitsbigit(umint u) noexcept { return tb::wordTrailingZeros(u); }

mint GMPZeroBitCount(const umint *w, mint n) noexcept {
  if (w == nullptr) return 0;
  // The first nonzero word decides: {0, 8} gives 32 + 3 = 35.
  for (mint i = 0; i < n; ++i)
    if (w[i] != 0) return 32 * i + tb::wordTrailingZeros(w[i]);
  // Zero answers 0 just as an odd number does; callers must tell them apart.
  return 0;
}

mint bitcount(umint u) noexcept {
  u = u - ((u >> 1) & 0x55555555u);
  u = (u & 0x33333333u) + ((u >> 2) & 0x33333333u);
  // Two nibble counts add up to at most 8, which fits four bits, so masking after the addition is
  // enough.
  u = (u + (u >> 4)) & 0x0F0F0F0Fu;
  // The product gathers all four byte counts in the top byte; their sum is at most 32, so nothing
  // overflows.
  return static_cast<mint>((u * 0x01010101u) >> 24);
}

// Legendre: the exponent of 2 in u! is u minus the ones of u.
umint BinaryBits(umint u) noexcept { return u - static_cast<umint>(bitcount(u)); }

mint GMPPowerOfTwo(const mint *w, mint n) noexcept {
  if (n <= 0 || w == nullptr) return 0;
  for (mint i = 0; i < n - 1; ++i)
    if (w[i] != 0) return 0;
  // The cast lets a top word holding only the sign bit count as 2^31.
  return std::has_single_bit(static_cast<std::uint32_t>(w[n - 1])) ? 1 : 0;
}

umint *New_BV(mint n) noexcept {
  if (n < 0) return nullptr;
  // The extra word makes index n itself valid: n = 32 gives two words.
  const std::size_t words = static_cast<std::size_t>(n / 32) + 1;
  return static_cast<umint *>(talvex::mem::allocateZeroed(words * sizeof(umint)));
}

void BV_Mark(umint *bv, mint i) noexcept {
  if (bv == nullptr || i < 0) return;
  // The vector stores no length, so i must not exceed the n given to New_BV.
  bv[i / 32] |= 1u << (i % 32);
}

umint BV_SetQ(const umint *bv, mint i) noexcept {
  if (bv == nullptr || i < 0) return 0;
  // Answers the bit in place, not 1: a marked bit 5 gives 32.
  return bv[i / 32] & (1u << (i % 32));
}

}  // extern "C"
