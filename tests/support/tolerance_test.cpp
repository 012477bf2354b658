// Tolerance comparison of reals: the shift factor, the comparison's edge
// cases, agreement with the defining inequality on random inputs, answers
// that do not depend on the factor cache, and the cache under two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "runtime/support/support.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct FactorCase {
  double t, factor;
};
const FactorCase kFactors[] = {
    {53, 1.0},
    {52, 0.5},
    {0, 0x1p-53},
    {7.5, 0x1p-46 * 1.4142135623730951},  // 2^-45.5
    {-10, 0x1p-63},
    {60.25, 128.0 * 1.189207115002721},
    {1e300, kInf},  // far beyond any exponent: no overflow in the conversion
    {-1e300, 0.0},
    {kInf, kInf},
    {-kInf, 0.0},
};

TEST(ToleranceShiftFactor, IsTwoToTheToleranceLessFiftyThree) {
  for (const auto &c : kFactors) EXPECT_DOUBLE_EQ(ToleranceShiftFactor(c.t), c.factor) << c.t;
  EXPECT_EQ(ToleranceShiftFactor(53), 1.0);  // whole tolerances are exact powers
  EXPECT_EQ(ToleranceShiftFactor(0), 0x1p-53);
  EXPECT_TRUE(std::isnan(ToleranceShiftFactor(kNaN)));
}

// 2^frac rounded to the nearest double, from a 113-bit computation. The
// system pow misses the middle rows by one unit in the last place on one
// platform or another; the factor must be the same everywhere.
struct FractionCase {
  double frac, power;
};
const FractionCase kFractions[] = {
    {0.5, 0x1.6a09e667f3bcdp+0},
    {0.25, 0x1.306fe0a31b715p+0},
    {0.75, 0x1.ae89f995ad3adp+0},
    {0x1.31b1a274bc4bap-1, 0x1.833baabafcf2dp+0},
    {0x1.7f0dc0a1182e2p-1, 0x1.adfcde23e923fp+0},
    {0x1.f36af58589f64p-2, 0x1.66f7e399b89a1p+0},
    {0x1.223f8e8534fep-5, 0x1.065d677e65cefp+0},
    {0x1.f00f06f767d1bp-1, 0x1.f5119731b368bp+0},
    {0x1.74d5ff4af7d7ap-1, 0x1.a814abb1695cfp+0},
    {0x1.87b2fced9a548p-2, 0x1.4db9c38c4eccdp+0},
    {0x1.fa04818243ba1p-1, 0x1.fbdebc80de91fp+0},
};

TEST(ToleranceShiftFactor, FractionalPowersAreRoundedToNearestOnEveryPlatform) {
  int checked = 0;
  for (const auto &c : kFractions)
    for (int whole : {0, -1, 7, 52, -40}) {
      const double t = whole + c.frac;
      if (std::floor(t) != whole || t - whole != c.frac) continue;  // not exactly representable
      EXPECT_EQ(ToleranceShiftFactor(t), std::ldexp(c.power, whole - 53)) << std::hexfloat << t;
      ++checked;
    }
  EXPECT_GE(checked, 20);
}

// Against the 64-bit-mantissa exp2l on random fractions: never more than one
// unit in the last place away, and almost always the same double.
TEST(ToleranceShiftFactor, FractionalPowersAgreeWithExtendedPrecision) {
  std::mt19937_64 rng(53);
  int differ = 0;
  constexpr int kSamples = 20000;
  for (int i = 0; i < kSamples; ++i) {
    const double frac = static_cast<double>(rng() >> 11) * 0x1p-53;
    if (frac == 0) continue;
    const double got = std::ldexp(ToleranceShiftFactor(frac), 53);
    const double ref = static_cast<double>(exp2l(static_cast<long double>(frac)));
    if (got != ref) {
      ++differ;
      ASSERT_TRUE(got == std::nextafter(ref, 0.0) || got == std::nextafter(ref, 4.0))
          << std::hexfloat << frac << " " << got << " " << ref;
    }
  }
  EXPECT_LT(differ, kSamples / 100);
}

struct CompareCase {
  double t, x, y;
  mint expected;
};
const CompareCase kCompares[] = {
    {0, 1, 1 + 0x1p-52, -1},
    {7, 1, 1 + 0x1p-52, 0},
    {7, 1, 1.01, -1},
    {7, -1, -1 - 0x1p-50, 0},
    {7, -1, -1.5, 1},
    {53, 1, 1000, 0},
    {53, 1, -1, 1},
    {53, 0, 1e-300, -1},
    {53, 0.0, -0.0, 0},
    {0, -0.0, 0.0, 0},
    {53, 0, -1e-300, 1},
    {53, 1e-300, 0, 1},
    {53, -1e-300, 0, -1},
    {53, -5, 3, -1},  // different signs compare exactly whatever the tolerance
    {-1, 2, 3, -1},
    {-1, 3, 2, 1},
    {60, 1, 2, 0},
    {52, 1, 1.9, 0},          // factor 1/2: 0.9 < 1.9 / 2
    {52, 1, 2.1, -1},         // 1.1 is not below 2.1 / 2
    {52, 1e-10, 1.9e-10, 0},  // the small-magnitude branch
    {52, 1e-10, 2.1e-10, -1},
    {10, 1e-300, 1e-300 * (1 + 0x1p-44), 0},
    {10, 1e-300, 1e-300 * (1 + 0x1p-42), -1},
    {10, 5e-324, 1e-323, -1},  // subnormals: gap equals magnitude / 2
    {30, 1e300, 1e300 * (1 + 0x1p-24), 0},
    {30, 1e300, 1e300 * (1 + 0x1p-22), -1},
    {30, kInf, kInf, 0},
    {30, 1e308, kInf, -1},
    {30, kNaN, 1, -1},
    {30, 1, kNaN, -1},
    {53, kNaN, kNaN, 0},  // t >= 53 calls any two nonzero values of one sign equal
    {0, kNaN, kNaN, -1},
};

TEST(CompareMRealMReal, EdgeCases) {
  for (const auto &c : kCompares)
    EXPECT_EQ(CompareMRealMReal(c.t, c.x, c.y), c.expected) << c.t << " " << c.x << " " << c.y;
}

// Same-sign nonzero values are equal when |x - y| < max(|x|,|y|) 2^(t-53);
// with exact long-double arithmetic for the reference away from the edge.
TEST(CompareMRealMReal, AgreesWithTheDefiningInequality) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mant(0.5, 1.0);
  std::uniform_int_distribution<int> ex(-1000, 1000), bits(1, 52);
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    const double t = bits(rng) + ((rng() & 1) ? 0.0 : 0.5);
    const double x = std::ldexp(mant(rng), ex(rng)) * ((rng() & 1) ? 1 : -1);
    // y near x: a relative gap around 2^(t-53).
    const double rel = std::ldexp(mant(rng), static_cast<int>(t) - 53 + static_cast<int>(rng() % 3) - 1);
    const double y = x * (1 + rel);
    if (y == x) continue;
    const long double gap = std::fabs(static_cast<long double>(x) - y);
    const long double bound = std::fmax(std::fabs(x), std::fabs(y)) * std::pow(2.0L, t - 53);
    if (std::fabs(gap - bound) < bound * 1e-9L) continue;  // too close to call
    const mint order = x < y ? -1 : 1;
    ASSERT_EQ(CompareMRealMReal(t, x, y), gap < bound ? 0 : order) << t << " " << x << " " << y;
    ASSERT_EQ(CompareMRealMReal(t, y, x), gap < bound ? 0 : -order);
    ++checked;
  }
  EXPECT_GT(checked, 10000);
}

// Between 52 and 53 bits the quick "clearly different" test would disagree
// with the defining inequality; the answer must not depend on whether the
// tolerance is the one computed last.
TEST(CompareMRealMReal, AnswerDoesNotDependOnTheCachedTolerance) {
  const double t = 52.5;  // factor 2^-0.5 ~ 0.707
  ASSERT_EQ(CompareMRealMReal(7, 1, 1.5), -1);  // something else in the cache
  EXPECT_EQ(CompareMRealMReal(t, 1, 3), 0);     // 2 < 3 * 0.707
  EXPECT_EQ(CompareMRealMReal(t, 1, 3), 0);     // now with t cached
  ASSERT_EQ(CompareMRealMReal(7, 1, 1.5), -1);
  EXPECT_EQ(CompareMRealMReal(t, 0.1, 0.3), 0);
  EXPECT_EQ(CompareMRealMReal(t, 1, 4), -1);  // 3 > 4 * 0.707
  EXPECT_EQ(CompareMRealMReal(t, 1, 4), -1);
}

// Two threads alternate between tolerances; every answer must be the one a
// single thread computes, so no comparison pairs one tolerance with the
// factor of another.
TEST(CompareMRealMReal, FactorCacheUnderTwoThreads) {
  struct Row {
    double t, x, y;
    mint expected;
  };
  std::vector<Row> rows;
  std::mt19937_64 rng(99);
  const double tolerances[] = {7.25, 20.5, 33.75, 45.5, 52.25, 52.75};
  for (int i = 0; i < 600; ++i) {
    const double t = tolerances[i % 6];
    const double x = 1.0 + static_cast<double>(rng() % 1000) / 1000.0;
    const double y = x * (1 + std::ldexp(1.0, -static_cast<int>(rng() % 50)));
    rows.push_back({t, x, y, 0});
  }
  for (auto &r : rows) r.expected = CompareMRealMReal(r.t, r.x, r.y);
  std::atomic<int> wrong{0};
  auto work = [&](std::size_t offset) {
    for (int round = 0; round < 200; ++round)
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[(i + offset) % rows.size()];
        if (CompareMRealMReal(r.t, r.x, r.y) != r.expected) ++wrong;
      }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
