// Differential checks of the binary kernels on random operands with a fixed
// seed: the real kernels against <cmath> and plain arithmetic, bit for bit,
// together with a naive statement of each check; the complex powers and arc
// tangent against std::complex<double> within a tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"

namespace {

namespace mf = talvex::mf;
using cplx = std::complex<double>;

constexpr mint kUnit[3] = {1, 1, 1};
constexpr double kTinyThreshold = 2.2250738585072014e-308;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Reals spread over the whole exponent range, with zeros, subnormals,
// infinities and NaNs mixed in (one in `rarity / 5` on average), so that
// every check is exercised, early in a vector or deep inside it.
std::vector<double> wideReals(std::mt19937_64 &g, std::size_t n, int rarity) {
  std::uniform_real_distribution<double> mant(-2.0, 2.0);
  std::uniform_int_distribution<int> expo(-1074, 1023), pick(0, rarity - 1);
  std::vector<double> v(n);
  for (auto &x : v) {
    switch (pick(g)) {
      case 0: x = 0.0; break;
      case 1: x = INFINITY; break;
      case 2: x = NAN; break;
      case 3: x = std::ldexp(mant(g), -1060); break;  // subnormal
      default: x = std::ldexp(mant(g), expo(g) / (pick(g) % 2 + 1)); break;
    }
  }
  return v;
}

// The checks as stated: finite check under bit 2; under bit 1 a magnitude
// below the smallest normal fails unless exempt.
bool passes(double v, bool exempt, unsigned flags) {
  if ((flags & MF_CHECK_OVERFLOW) && !std::isfinite(v)) return false;
  if ((flags & MF_CHECK_UNDERFLOW) && std::fabs(v) < kTinyThreshold && !exempt) return false;
  return true;
}

struct RealRef {
  const char *name;
  MachBinaryFn fn;
  double (*value)(double, double);
  bool (*exempt)(double x, double y, double v);  // the tiny-check exemption
};

const RealRef kRealRefs[] = {
    {"plus", machfunc_dd_plus, [](double x, double y) { return x + y; },
     [](double, double, double v) { return v == 0.0; }},
    {"subtract", machfunc_dd_subtract, [](double x, double y) { return x - y; },
     [](double, double, double v) { return v == 0.0; }},
    {"times", machfunc_dd_times, [](double x, double y) { return x * y; },
     [](double x, double y, double) { return x == 0.0 || y == 0.0; }},
    {"div", machfunc_dd_div, [](double x, double y) { return x / y; },
     [](double x, double, double) { return x == 0.0; }},
};

void PrintTo(const RealRef &r, std::ostream *os) { *os << r.name; }

class RealDifferential : public ::testing::TestWithParam<RealRef> {};

// Every flag word, unit strides (the blocked path) and general strides; a
// failing element must be the first one the reference rejects, and all
// elements before it must hold the reference's bits.
void checkAgainstReference(const RealRef &r, std::mt19937_64 &g, unsigned flags, mint n,
                           int rarity, mint st) {
  const auto x = wideReals(g, n * st, rarity), y = wideReals(g, n * st, rarity);
  std::vector<double> out(n * st, -7.0);
  const mint s[3] = {st, st, st};
  const mint rc = r.fn(out.data(), x.data(), y.data(), n, s, flags);
  mint firstBad = 0;
  for (mint k = 0; k < n && firstBad == 0; ++k) {
    const double a = x[k * st], b = y[k * st], v = r.value(a, b);
    if (!passes(v, r.exempt(a, b, v), flags)) {
      firstBad = k + 1;
    } else {
      ASSERT_TRUE(sameBits(out[k * st], v) || (std::isnan(v) && std::isnan(out[k * st])))
          << r.name << " k=" << k << " " << a << " " << b;
    }
  }
  ASSERT_EQ(rc, firstBad) << r.name << " flags " << flags << " n " << n;
  if (firstBad != 0) {
    for (mint k = firstBad - 1; k < n; ++k) ASSERT_EQ(out[k * st], -7.0);
  }
}

TEST_P(RealDifferential, MatchesPlainArithmetic) {
  std::mt19937_64 g(1234);
  for (const unsigned flags : {0u, 1u, 2u, 3u})
    for (const mint n : {3, 64, 700, 3000})
      for (const int rarity : {20, 5000})
        for (const mint st : {1, 2}) checkAgainstReference(GetParam(), g, flags, n, rarity, st);
}

INSTANTIATE_TEST_SUITE_P(Random, RealDifferential, ::testing::ValuesIn(kRealRefs),
                         [](const auto &info) { return std::string(info.param.name); });

std::vector<double> moderate(std::mt19937_64 &g, std::size_t n, double lo, double hi) {
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<double> v(n);
  for (auto &x : v) x = u(g);
  return v;
}

// pow of a positive base against std::pow, bit for bit.
TEST(RealPowDifferential, MatchesStdPow) {
  std::mt19937_64 g(99);
  const auto x = moderate(g, 1000, 1e-3, 50.0), y = moderate(g, 1000, -30.0, 30.0);
  std::vector<double> out(1000);
  ASSERT_EQ(machfunc_dd_pow(out.data(), x.data(), y.data(), 1000, kUnit, 3), 0);
  for (int k = 0; k < 1000; ++k) ASSERT_TRUE(sameBits(out[k], std::pow(x[k], y[k]))) << k;
}

// Repeated squaring against a long-double power: within a few ulps per bit.
TEST(RealPowDifferential, IntegerExponentNearStdPow) {
  std::mt19937_64 g(5);
  std::uniform_int_distribution<mint> e(-40, 40);
  const auto x = moderate(g, 2000, -4.0, 4.0);
  std::vector<mint> n(2000);
  for (auto &v : n) v = e(g);
  std::vector<double> out(2000);
  ASSERT_EQ(machfunc_di_pow(out.data(), x.data(), n.data(), 2000, kUnit, 0), 0);
  for (int k = 0; k < 2000; ++k) {
    if (x[k] == 0.0) continue;
    const long double want = std::pow(static_cast<long double>(x[k]), n[k]);
    ASSERT_LE(std::fabs(static_cast<long double>(out[k]) - want), 1e-14L * std::fabs(want))
        << x[k] << "^" << n[k];
  }
}

// atantwo takes the abscissa first: atantwo(x, y) = atan2(y, x).
TEST(AtanTwoDifferential, RealMatchesStdAtan2) {
  std::mt19937_64 g(17);
  const auto x = moderate(g, 1000, -5.0, 5.0), y = moderate(g, 1000, -5.0, 5.0);
  std::vector<double> out(1000);
  ASSERT_EQ(mf::dd_atantwo(out.data(), x.data(), y.data(), 1000, kUnit, 3), 0);
  for (int k = 0; k < 1000; ++k) ASSERT_TRUE(sameBits(out[k], std::atan2(y[k], x[k]))) << k;
}

std::vector<mcomplex> moderateComplex(std::mt19937_64 &g, std::size_t n, double r) {
  std::uniform_real_distribution<double> u(-r, r);
  std::vector<mcomplex> v(n);
  for (auto &z : v) z = {u(g), u(g)};
  return v;
}

cplx toStd(mcomplex z) { return {z.re, z.im}; }

void expectNear(mcomplex got, cplx want, double tol, const char *what, int k) {
  ASSERT_LE(std::abs(toStd(got) - want), tol * std::abs(want) + 1e-300) << what << " k=" << k;
}

TEST(ComplexPowDifferential, MatchesStdComplex) {
  std::mt19937_64 g(2026);
  const int n = 1000;
  const auto z = moderateComplex(g, n, 4.0), w = moderateComplex(g, n, 3.0);
  const auto r = moderate(g, n, -3.0, 3.0), d = moderate(g, n, 0.1, 5.0);
  std::uniform_int_distribution<mint> e(-12, 12);
  std::vector<mint> m(n);
  for (auto &v : m) v = e(g);
  std::vector<mcomplex> out(n);

  ASSERT_EQ(mf::cc_pow(out.data(), z.data(), w.data(), n, kUnit, 3), 0);
  for (int k = 0; k < n; ++k) expectNear(out[k], std::pow(toStd(z[k]), toStd(w[k])), 1e-12, "cc", k);

  ASSERT_EQ(machfunc_cd_pow(out.data(), z.data(), r.data(), n, kUnit, 3), 0);
  for (int k = 0; k < n; ++k) expectNear(out[k], std::pow(toStd(z[k]), r[k]), 1e-12, "cd", k);

  ASSERT_EQ(machfunc_dc_pow(out.data(), r.data(), w.data(), n, kUnit, 3), 0);
  for (int k = 0; k < n; ++k) expectNear(out[k], std::pow(cplx(r[k]), toStd(w[k])), 1e-12, "dc", k);

  ASSERT_EQ(machfunc_dc_pow(out.data(), d.data(), w.data(), n, kUnit, 3), 0);
  for (int k = 0; k < n; ++k) expectNear(out[k], std::pow(d[k], toStd(w[k])), 1e-12, "dc+", k);

  ASSERT_EQ(machfunc_ci_pow(out.data(), z.data(), m.data(), n, kUnit, 3), 0);
  for (int k = 0; k < n; ++k) {
    cplx want = 1.0;
    for (int i = 0; i < std::abs(m[k]); ++i) want *= toStd(z[k]);
    if (m[k] < 0) want = 1.0 / want;
    expectNear(out[k], want, 1e-13, "ci", k);
  }
}

// atan2 of complex operands: -i log((x + iy) / sqrt(x^2 + y^2)); on real
// values it agrees with std::atan2.
TEST(AtanTwoDifferential, ComplexMatchesFormulaAndRealCase) {
  std::mt19937_64 g(31);
  const int n = 1000;
  const auto x = moderateComplex(g, n, 5.0), y = moderateComplex(g, n, 5.0);
  std::vector<mcomplex> out(n);
  ASSERT_EQ(mf::cc_atantwo(out.data(), x.data(), y.data(), n, kUnit, 3), 0);
  const cplx i(0, 1);
  for (int k = 0; k < n; ++k) {
    const cplx a = toStd(x[k]), b = toStd(y[k]);
    const cplx want = -i * std::log((a + i * b) / std::sqrt((a - i * b) * (a + i * b)));
    expectNear(out[k], want, 1e-11, "cc", k);
  }
  const auto xr = moderate(g, n, -5.0, 5.0), yr = moderate(g, n, -5.0, 5.0);
  std::vector<mcomplex> yc(n);
  for (int k = 0; k < n; ++k) yc[k] = {yr[k], 0.0};
  ASSERT_EQ(mf::dc_atantwo(out.data(), xr.data(), yc.data(), n, kUnit, 3), 0);
  for (int k = 0; k < n; ++k) {
    ASSERT_NEAR(out[k].re, std::atan2(yr[k], xr[k]), 1e-13) << k;
    ASSERT_NEAR(out[k].im, 0.0, 1e-13) << k;
  }
}

// Mixed-pair arithmetic equals the complex kernel on the widened operand,
// part for part, wherever the mixed pair computes rather than copies.
TEST(MixedDifferential, AgreesWithWidenedComplex) {
  std::mt19937_64 g(8);
  const int n = 500;
  const auto z = moderateComplex(g, n, 100.0);
  const auto r = moderate(g, n, -100.0, 100.0);
  std::vector<mcomplex> rc(n);
  for (int k = 0; k < n; ++k) rc[k] = {r[k], 0.0};
  struct Case {
    MachBinaryFn mixed, full;
    bool realFirst;
  };
  const Case cases[] = {
      {machfunc_dc_plus, machfunc_cc_plus, true},     {machfunc_dc_subtract, machfunc_cc_subtract, true},
      {machfunc_cd_subtract, machfunc_cc_subtract, false}, {machfunc_dc_times, machfunc_cc_times, true},
      {machfunc_cd_times, machfunc_cc_times, false},  {machfunc_dc_div, machfunc_cc_div, true},
      {machfunc_cd_div, machfunc_cc_div, false},
  };
  for (const Case &c : cases) {
    std::vector<mcomplex> a(n), b(n);
    if (c.realFirst) {
      ASSERT_EQ(c.mixed(a.data(), r.data(), z.data(), n, kUnit, 3), 0);
      ASSERT_EQ(c.full(b.data(), rc.data(), z.data(), n, kUnit, 3), 0);
    } else {
      ASSERT_EQ(c.mixed(a.data(), z.data(), r.data(), n, kUnit, 3), 0);
      ASSERT_EQ(c.full(b.data(), z.data(), rc.data(), n, kUnit, 3), 0);
    }
    for (int k = 0; k < n; ++k) {
      ASSERT_NEAR(a[k].re, b[k].re, 1e-13 * std::abs(toStd(b[k]))) << k;
      ASSERT_NEAR(a[k].im, b[k].im, 1e-13 * std::abs(toStd(b[k]))) << k;
    }
  }
}

}  // namespace
