// Every one of the 1024 parameter sets of the parallel twister gives the
// recurrence period 2^521 - 1. One output bit position of the untempered
// recurrence is a linear recurring sequence of the 521-bit state; its
// minimal polynomial (Berlekamp-Massey over GF(2)) must have degree 521 and
// be irreducible: x^(2^521) = x modulo it, and no root in GF(2). Since 521
// is prime, that leaves only an irreducible factor of degree 521, which is
// then the characteristic polynomial; 2^521 - 1 being prime, it is
// primitive. Arithmetic is bit-packed in 64-bit words.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "runtime/random/pmt32_internal.hpp"
#include "tests/support/generators.hpp"

// The arithmetic below runs some 10^8 word operations for all 1024 sets;
// optimise it even in unoptimised (sanitizer) builds so the test stays fast.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("O2")
#endif

namespace {

using talvex::rng::kPmt32Parameters;
using talvex::rng::pmt32Advance;

constexpr int kDegree = 521;
constexpr int kBlocks = 64;                  // 64 x 17 words: more than 2 x 521 terms
constexpr int kTerms = kBlocks * 17;
constexpr int kSeqWords = (kTerms + 63) / 64;
constexpr int kPolyWords = (kDegree + 64) / 64;        // degree <= 521: 9 words
constexpr int kWideWords = (2 * kDegree + 63) / 64 + 1;  // a square before reduction

using Seq = std::array<std::uint64_t, kSeqWords + 1>;
using Poly = std::array<std::uint64_t, kPolyWords>;
using Wide = std::array<std::uint64_t, kWideWords + 2>;

inline unsigned getBit(const std::uint64_t *v, int i) { return (v[i >> 6] >> (i & 63)) & 1u; }
inline void flipBit(std::uint64_t *v, int i) { v[i >> 6] ^= std::uint64_t{1} << (i & 63); }

// 64 bits of v starting at bit offset off (bits past the end read as 0 as
// long as the array has one spare word).
inline std::uint64_t window(const std::uint64_t *v, int off) {
  const int w = off >> 6, s = off & 63;
  return s == 0 ? v[w] : (v[w] >> s) | (v[w + 1] << (64 - s));
}

// out ^= in << shift, over the given number of output words.
template <std::size_t N>
void xorShifted(std::uint64_t *out, int outWords, const std::array<std::uint64_t, N> &in,
                int shift) {
  const int w = shift >> 6, s = shift & 63;
  for (int i = 0; i < static_cast<int>(N) && i + w < outWords; ++i) {
    out[i + w] ^= in[static_cast<std::size_t>(i)] << s;
    if (s != 0 && i + w + 1 < outWords) out[i + w + 1] ^= in[static_cast<std::size_t>(i)] >> (64 - s);
  }
}

// The sequence of bit `bit` of successive words of the untempered
// recurrence, from a seeded state.
Seq bitSequence(umint aaa, int bit) {
  mint id = static_cast<mint>(aaa & 0xFFFFu) % PMT32_PARAMETER_SETS;
  RandomGenerator *g = PMT32_alloc(&id);
  const umint key[] = {4357u, aaa};
  g->seed(g, key, 2);
  umint s[17];
  std::memcpy(s, static_cast<PMT32 *>(static_cast<RandomBuffer *>(g->state)->inner->state)->state,
              sizeof s);
  PMT32_free(g);
  Seq seq{};
  for (int b = 0; b < kBlocks; ++b) {
    pmt32Advance(s, aaa);
    for (int k = 0; k < 17; ++k)
      if ((s[k] >> bit) & 1u) flipBit(seq.data(), b * 17 + k);
  }
  return seq;
}

// Berlekamp-Massey: the shortest connection polynomial C (bit i = c_i, c_0 =
// 1) with s_n = sum c_i s_{n-i}; answers its length L.
int berlekampMassey(const Seq &seq, std::array<std::uint64_t, kSeqWords + 2> &c) {
  // rev holds the sequence backwards, so the terms s_n, s_{n-1}, ... are one
  // window of it.
  std::array<std::uint64_t, kSeqWords + 2> rev{}, b{}, t{};
  for (int i = 0; i < kTerms; ++i)
    if (getBit(seq.data(), i)) flipBit(rev.data(), kTerms - 1 - i);
  c.fill(0);
  c[0] = b[0] = 1;
  int L = 0, m = 1;
  const int words = kSeqWords + 2;
  for (int n = 0; n < kTerms; ++n) {
    unsigned d = 0;
    const int base = kTerms - 1 - n;  // bit of rev holding s_n
    for (int w = 0; w <= (L >> 6); ++w) {
      const int off = base + 64 * w;
      if (off >= kTerms) break;
      d ^= static_cast<unsigned>(std::popcount(c[static_cast<std::size_t>(w)] & window(rev.data(), off)) & 1);
    }
    if (d == 0) {
      ++m;
      continue;
    }
    t = c;
    xorShifted(c.data(), words, b, m);
    if (2 * L <= n) {
      L = n + 1 - L;
      b = t;
      m = 1;
    } else {
      ++m;
    }
  }
  return L;
}

// Arithmetic modulo a monic p of degree 521.
class Modulus {
 public:
  explicit Modulus(const Poly &p) {
    // table_[s][v] is the multiple q p whose coefficients 521..528 are v,
    // shifted left by 8 s bits, so each reduction step is a plain word XOR.
    for (unsigned q = 0; q < 256; ++q) {
      std::array<std::uint64_t, kPolyWords + 1> prod{};
      for (int i = 0; i < 8; ++i)
        if ((q >> i) & 1u) xorShifted(prod.data(), kPolyWords + 1, p, i);
      const unsigned top = static_cast<unsigned>(window(prod.data(), kDegree) & 0xFFu);
      for (int sh = 0; sh < 8; ++sh) {
        std::uint64_t *row = table_[sh][top];
        for (int i = 0; i < kRowWords; ++i) row[i] = 0;
        xorShifted(row, kRowWords, prod, 8 * sh);
      }
    }
  }

  Poly square(const Poly &a) const {
    std::uint64_t r[kWideWords + 2] = {};
    for (int i = 0; i < kPolyWords; ++i) {
      r[2 * i] = spread(static_cast<std::uint32_t>(a[static_cast<std::size_t>(i)]));
      r[2 * i + 1] = spread(static_cast<std::uint32_t>(a[static_cast<std::size_t>(i)] >> 32));
    }
    // Windows of 8 coefficients from the top (degree 1040) down to 521.
    for (int t = (2 * kDegree - 2 - kDegree) / 8; t >= 0; --t) {
      const unsigned v = static_cast<unsigned>(window(r, kDegree + 8 * t) & 0xFFu);
      if (v == 0) continue;
      const std::uint64_t *row = table_[t & 7][v];
      std::uint64_t *out = r + (8 * t) / 64;
      for (int i = 0; i < kRowWords; ++i) out[i] ^= row[i];
    }
    Poly out{};
    for (int i = 0; i < kPolyWords; ++i) out[static_cast<std::size_t>(i)] = r[i];
    out[kPolyWords - 1] &= (std::uint64_t{1} << (kDegree - 64 * (kPolyWords - 1))) - 1;
    return out;
  }

 private:
  static constexpr int kRowWords = (kDegree + 8 + 56 + 63) / 64;  // 585 bits

  static std::uint64_t spread(std::uint32_t x) {
    std::uint64_t v = x;
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
    v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
    v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0Full;
    v = (v | (v << 2)) & 0x3333333333333333ull;
    v = (v | (v << 1)) & 0x5555555555555555ull;
    return v;
  }
  std::uint64_t table_[8][256][kRowWords];
};

// Degree of the minimal polynomial, and whether it is irreducible.
struct Verdict {
  int degree;
  bool irreducible;
};

Verdict examine(umint aaa) {
  const Seq seq = bitSequence(aaa, 31);
  std::array<std::uint64_t, kSeqWords + 2> c{};
  const int L = berlekampMassey(seq, c);
  if (L != kDegree) return {L, false};
  Poly p{};  // the reciprocal x^L C(1/x): p_i = c_{L-i}
  for (int i = 0; i <= L; ++i)
    if (getBit(c.data(), L - i)) flipBit(p.data(), i);
  if (getBit(p.data(), 0) == 0) return {L, false};  // root 0
  int weight = 0;
  for (std::uint64_t w : p) weight += std::popcount(w);
  if (weight % 2 == 0) return {L, false};  // root 1
  const auto mod = std::make_unique<Modulus>(p);  // 160 KiB of tables
  Poly x{};
  x[0] = 2;  // the polynomial x
  Poly r = x;
  for (int i = 0; i < kDegree; ++i) r = mod->square(r);
  return {L, r == x};
}

}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

namespace {

TEST(PMT32Period, EveryParameterSetHasFullPeriod) {
  int bad = 0;
  for (int id = 0; id < PMT32_PARAMETER_SETS; ++id) {
    const Verdict v = examine(kPmt32Parameters[id].aaa);
    EXPECT_EQ(v.degree, kDegree) << "set " << id;
    EXPECT_TRUE(v.irreducible) << "set " << id;
    bad += v.irreducible ? 0 : 1;
    ASSERT_LT(bad, 5) << "stopping early";
  }
}

// The same test rejects a twist word that does not give full period in this
// recurrence, so it can fail.
TEST(PMT32Period, RejectsTwistWordsWithoutFullPeriod) {
  // A set of another exponent: degree 521 here, but a factor of degree 5.
  const Verdict v = examine(0x94560001u);
  EXPECT_EQ(v.degree, kDegree);
  EXPECT_FALSE(v.irreducible);
  // Most twist words are no good: of 64 arbitrary ones, few pass.
  int passed = 0;
  umint x = 0x12345678u;
  for (int i = 0; i < 64; ++i) {
    x = x * 1664525u + 1013904223u;
    const Verdict w = examine((x & 0xFFFF0000u) | 0x80000000u | static_cast<umint>(i));
    passed += (w.degree == kDegree && w.irreducible) ? 1 : 0;
  }
  EXPECT_LT(passed, 8);
}

TEST(PMT32Period, TableRowsCarryTheirIds) {
  for (int id = 0; id < PMT32_PARAMETER_SETS; ++id)
    EXPECT_EQ(kPmt32Parameters[id].aaa & 0xFFFFu, static_cast<umint>(id));
}

}  // namespace
