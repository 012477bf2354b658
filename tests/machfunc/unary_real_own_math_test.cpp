// The runtime's own log1p, asinh, acosh, atanh, erf and erfc: their error
// against the library's functions, region by region, over many arguments
// with fixed seeds; their symmetry; and the domain behaviour of acosh and
// atanh when called directly.
//
// The bounds are properties of the fixed formulas, set a little above what
// they measure: a rational region is within a few ulp; the logarithmic
// branches lose a little more where ln is taken of a rounded sum; erfc past 5
// loses about a^2 ulp, because the rounding of a*a is amplified by exp(a^2).
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>

#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/own_math.hpp"

namespace {

namespace mf = talvex::mf;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr mint kUnit[2] = {1, 1};

double ulpDistance(double got, double want) {
  if (got == want) return 0;
  const double u = std::nextafter(std::fabs(want), kInf) - std::fabs(want);
  return std::fabs(got - want) / u;
}

double erfKernel(double x) {
  double r = 0;
  EXPECT_EQ(machfunc_d_erf(&r, &x, 1, kUnit, 3), 0) << x;
  return r;
}

double erfcKernel(double x) {
  double r = 0;
  EXPECT_EQ(machfunc_d_erfc(&r, &x, 1, kUnit, 0), 0) << x;
  return r;
}

struct Region {
  const char *name;
  std::function<double(double)> own;
  std::function<double(double)> ref;
  double lo, hi;
  bool logScale;
  double bound;        // ulps
  double perSquare;    // plus this many ulps times x^2
};

void PrintTo(const Region &r, std::ostream *os) { *os << r.name; }

const Region kRegions[] = {
    {"log1p_rational", mf::ownLog1p, [](double x) { return std::log1p(x); }, -0.0999, 0.0999, false, 2, 0},
    {"log1p_log_above", mf::ownLog1p, [](double x) { return std::log1p(x); }, 0.1, 1e6, true, 10, 0},
    {"log1p_log_below", mf::ownLog1p, [](double x) { return std::log1p(x); }, -0.999, -0.1, false, 3, 0},
    {"asinh_rational", mf::ownAsinh, [](double x) { return std::asinh(x); }, 0, 0.1, false, 5, 0},
    {"asinh_log", mf::ownAsinh, [](double x) { return std::asinh(x); }, 0.1000001, 1e30, true, 20, 0},
    {"asinh_beyond_2_106", mf::ownAsinh, [](double x) { return std::asinh(x); }, 1e32, 1e308, true, 1, 0},
    {"acosh_rational", mf::ownAcosh, [](double x) { return std::acosh(x); }, 1, 1.06, false, 4, 0},
    {"acosh_log", mf::ownAcosh, [](double x) { return std::acosh(x); }, 1.06, 1e30, true, 4, 0},
    {"acosh_beyond_2_106", mf::ownAcosh, [](double x) { return std::acosh(x); }, 1e32, 1e308, true, 1, 0},
    {"atanh_rational", mf::ownAtanh, [](double x) { return std::atanh(x); }, 0, 0.1, false, 4, 0},
    {"atanh_log", mf::ownAtanh, [](double x) { return std::atanh(x); }, 0.1000001, 0.999999, false, 10, 0},
    {"erf_r0", erfKernel, [](double x) { return std::erf(x); }, -0.5, 0.5, false, 5, 0},
    {"erf_r1", erfKernel, [](double x) { return std::erf(x); }, 0.5000001, 2, false, 3, 0},
    {"erf_r2", erfKernel, [](double x) { return std::erf(x); }, 2.0000001, 5, false, 2, 0},
    {"erf_r1_negative", erfKernel, [](double x) { return std::erf(x); }, -2, -0.5000001, false, 3, 0},
    {"erfc_r0", erfcKernel, [](double x) { return std::erfc(x); }, -0.5, 0.5, false, 5, 0},
    {"erfc_r1", erfcKernel, [](double x) { return std::erfc(x); }, 0.5000001, 2, false, 8, 0},
    {"erfc_r2", erfcKernel, [](double x) { return std::erfc(x); }, 2.0000001, 5, false, 8, 1.2},
    {"erfc_r3", erfcKernel, [](double x) { return std::erfc(x); }, 5.0000001, 26.5, false, 8, 1.0},
    {"erfc_negative", erfcKernel, [](double x) { return std::erfc(x); }, -6, -0.5000001, false, 2, 0},
};

class OwnMathError : public ::testing::TestWithParam<Region> {};

TEST_P(OwnMathError, WithinBoundOfLibrary) {
  const Region &r = GetParam();
  std::mt19937_64 gen(1234567);
  std::uniform_real_distribution<double> d(r.logScale ? std::log(r.lo) : r.lo,
                                           r.logScale ? std::log(r.hi) : r.hi);
  double worst = 0, worstX = r.lo, worstRatio = 0;
  for (int i = 0; i < 20000; ++i) {
    const double x = r.logScale ? std::exp(d(gen)) : d(gen);
    const double e = ulpDistance(r.own(x), r.ref(x));
    const double allowed = r.bound + r.perSquare * x * x;
    if (e / allowed > worstRatio) {
      worstRatio = e / allowed;
      worst = e;
      worstX = x;
    }
  }
  RecordProperty("worst_ulps", std::to_string(worst));
  RecordProperty("worst_at", std::to_string(worstX));
  std::printf("  %-20s worst %6.1f ulp at %.17g\n", r.name, worst, worstX);
  EXPECT_LE(worstRatio, 1.0) << r.name << ": " << worst << " ulp at " << worstX;
}

INSTANTIATE_TEST_SUITE_P(Regions, OwnMathError, ::testing::ValuesIn(kRegions),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(OwnMath, OddFunctionsAreExactlyOdd) {
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> d(-12, 3);
  for (int i = 0; i < 2000; ++i) {
    const double x = std::exp(d(gen));
    EXPECT_EQ(mf::ownAsinh(-x), -mf::ownAsinh(x)) << x;
    if (x < 1) {
      EXPECT_EQ(mf::ownAtanh(-x), -mf::ownAtanh(x)) << x;
    }
    EXPECT_EQ(erfKernel(-x), -erfKernel(x)) << x;
    // Beyond 0.5 both are formed from the same erfc(|x|); below, 1 + v and
    // 2 - (1 - v) round differently.
    if (x > 0.5) {
      EXPECT_EQ(erfcKernel(-x), 2 - erfcKernel(x)) << x;
    }
  }
}

TEST(OwnMath, RegionBoundariesAndSpecialValues) {
  EXPECT_EQ(mf::ownLog1p(0), 0.0);
  EXPECT_EQ(mf::ownAsinh(0), 0.0);
  EXPECT_EQ(mf::ownAtanh(0), 0.0);
  EXPECT_EQ(mf::ownAcosh(1), 0.0);
  EXPECT_EQ(mf::ownAsinh(1e300), 691.4686750787736);
  EXPECT_EQ(mf::ownAsinh(kInf), kInf);
  EXPECT_EQ(mf::ownAcosh(kInf), kInf);
  EXPECT_TRUE(std::isnan(mf::ownAsinh(std::nan(""))));
  // Both sides of each switch of formula agree closely with the library.
  for (double x : {0.1, std::nextafter(0.1, 1.0), 0x1p106, std::nextafter(0x1p106, kInf)}) {
    EXPECT_LE(ulpDistance(mf::ownAsinh(x), std::asinh(x)), 20) << x;
    EXPECT_LE(ulpDistance(mf::ownAcosh(x + 1), std::acosh(x + 1)), 4) << x;
  }
  for (double x : {1.06, std::nextafter(1.06, 0.0)})
    EXPECT_LE(ulpDistance(mf::ownAcosh(x), std::acosh(x)), 4) << x;
  for (double x : {0.5, std::nextafter(0.5, 1.0), 2.0, std::nextafter(2.0, 3.0), 5.0,
                   std::nextafter(5.0, 6.0)}) {
    EXPECT_LE(ulpDistance(erfKernel(x), std::erf(x)), 3) << x;
    EXPECT_LE(ulpDistance(erfcKernel(x), std::erfc(x)), 40) << x;
  }
}

TEST(OwnMath, DomainErrorSetsErrnoAndAnswersZero) {
  for (double x : {0.999, 0.0, -5.0}) {
    errno = 0;
    EXPECT_EQ(mf::ownAcosh(x), 0.0);
    EXPECT_EQ(errno, EDOM);
  }
  for (double x : {1.0, -1.0, 7.0}) {
    errno = 0;
    EXPECT_EQ(mf::ownAtanh(x), 0.0);
    EXPECT_EQ(errno, EDOM);
  }
  // The kernels test the domain first: errno is left alone.
  errno = 0;
  const double x = 0.5;
  double out = 0;
  EXPECT_EQ(machfunc_d_acosh(&out, &x, 1, kUnit, 0), 1);
  EXPECT_EQ(errno, 0);
}

TEST(OwnMath, ErrorFunctionsCheckTheExponential) {
  // exp(a^2) overflows just above 26.64: with flag bit 2 both kernels fail
  // there; with flag 0 erf is 1 and erfc is its true value, subnormal up to
  // about 27.3 (the accuracy tests bound its error) and 0 beyond.
  double out = 0;
  for (double x : {26.0, 26.6}) {
    EXPECT_EQ(machfunc_d_erfc(&out, &x, 1, kUnit, MF_CHECK_OVERFLOW), 0) << x;
    EXPECT_GT(out, 0.0);
  }
  for (double x : {26.7, 27.0, 28.0, 1e10, kInf}) {
    EXPECT_EQ(machfunc_d_erfc(&out, &x, 1, kUnit, MF_CHECK_OVERFLOW), 1) << x;
    EXPECT_EQ(machfunc_d_erf(&out, &x, 1, kUnit, MF_CHECK_OVERFLOW), 1) << x;
    EXPECT_EQ(machfunc_d_erfc(&out, &x, 1, kUnit, 0), 0);
    if (x < 27.3) EXPECT_GT(out, 0.0) << x;
    else EXPECT_EQ(out, 0.0) << x;
    EXPECT_LT(out, TALVEX_TINY) << x;
    EXPECT_EQ(machfunc_d_erf(&out, &x, 1, kUnit, 0), 0);
    EXPECT_EQ(out, 1.0);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(machfunc_d_erfc(&out, &nan, 1, kUnit, 0), 0);
  EXPECT_TRUE(std::isnan(out));
  // The region-2 and 3 factor exp(-a^2) never underflows for a <= 5.
  const double five = 5;
  EXPECT_EQ(machfunc_d_erfc(&out, &five, 1, kUnit, MF_CHECK_UNDERFLOW), 0);
}

}  // namespace
