// Complex binary kernels: the per-part checks, Smith's division, strides and
// in-place calls, and differential checks against std::complex<double>.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"

namespace {

// Strides in elements, in the order output, first operand, second operand. A 0 makes a kernel
// reuse element 0 of that operand.
constexpr mint kUnit[3] = {1, 1, 1};
constexpr unsigned kTiny = MF_CHECK_UNDERFLOW;
constexpr unsigned kFin = MF_CHECK_OVERFLOW;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Marks output that must stay unwritten. It is compared with ==, so both values are integers that
// a double holds exactly.
const mcomplex kSentinel = {-12345.0, 54321.0};

// Stricter than ==: +0 and -0 differ. NaNs match whatever their sign or payload, because a bitwise
// match of NaNs would be too strict.
bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Within a few ulps; infinities and zeros exactly.
bool close(double got, double want) {
  // With an infinite want, got - want would be inf - inf = NaN and reject a correct result. Here
  // == also accepts -0 for 0.
  if (std::isinf(want) || want == 0.0) return got == want;
  // For a subnormal want the tolerance itself rounds to 0: 4e-16 * 1e-310 is below half the
  // smallest subnormal, so such a result must match exactly.
  return std::fabs(got - want) <= 4e-16 * std::fabs(want);
}

// One single-element call. The return code is 0 on success or the 1-based position of the failing
// element, so with one element a failure is always 1.
struct CcCase {
  const char *name;
  MachBinaryFn fn;
  mcomplex x, y;
  unsigned flags;
  mint rc;
  mcomplex out;  // ignored when rc is 1: the output must stay the sentinel
};

// googletest finds this by argument-dependent lookup and prints it for a failing case instead of
// the raw bytes of the struct.
void PrintTo(const CcCase &c, std::ostream *os) {
  *os << c.name << "((" << c.x.re << "," << c.x.im << "), (" << c.y.re << "," << c.y.im
      << ")) flags " << c.flags;
}

// Several operands appear twice, with a check on and with flag word 0, to show that the flag alone
// turns a result into a failure. A tiny result fails only if it is inexact or subnormal: 3e-308 -
// 2e-308 = 1e-308 lies below the smallest normal double, about 2.2e-308, while 1.5 - 1.5 is a true
// 0 and passes.
const CcCase kCcCases[] = {
    {"plus", machfunc_cc_plus, {1, 2}, {3, -4}, 3, 0, {4, -2}},
    {"plus", machfunc_cc_plus, {1e308, 0}, {1e308, 0}, kFin, 1, {}},
    {"plus", machfunc_cc_plus, {1e308, 0}, {1e308, 0}, 0, 0, {kInf, 0}},
    {"plus", machfunc_cc_plus, {0, 3e-308}, {0, -2e-308}, kTiny, 1, {}},
    {"plus", machfunc_cc_plus, {1.5, 0}, {-1.5, 0}, kTiny, 0, {0, 0}},
    {"subtract", machfunc_cc_subtract, {5, 1}, {2, 3}, 3, 0, {3, -2}},
    {"subtract", machfunc_cc_subtract, {3e-308, 0}, {2e-308, 0}, kTiny, 1, {}},
    {"subtract", machfunc_cc_subtract, {-1e308, 0}, {1e308, 0}, kFin, 1, {}},
    {"times", machfunc_cc_times, {1, 1}, {1, -1}, kTiny, 0, {2, 0}},
    {"times", machfunc_cc_times, {2, 3}, {4, 5}, 3, 0, {-7, 22}},
    // ac flushes to 0 from nonzero factors while bd is 0: an underflow.
    {"times", machfunc_cc_times, {1e-200, 0}, {1e-200, 0}, kTiny, 1, {}},
    {"times", machfunc_cc_times, {1e-200, 0}, {1e-200, 0}, 0, 0, {0, 0}},
    {"times", machfunc_cc_times, {0, 1e-200}, {1e-200, 0}, kTiny, 1, {}},
    {"times", machfunc_cc_times, {0, 0}, {1e-200, 1e-200}, kTiny, 0, {0, 0}},
    {"times", machfunc_cc_times, {1e-160, 0}, {1e-160, 0}, kTiny, 1, {}},  // subnormal part
    {"times", machfunc_cc_times, {1e200, 1e200}, {1e200, 0}, kFin, 1, {}},
    {"div", machfunc_cc_div, {1, 2}, {3, 4}, 3, 0, {0.44, 0.08}},
    {"div", machfunc_cc_div, {1, 0}, {0, 0}, kFin, 1, {}},
    {"div", machfunc_cc_div, {2, 2}, {1, 1}, 3, 0, {2, 0}},  // tie: second branch
    {"div", machfunc_cc_div, {0, 1e-300}, {1e10, 0}, kTiny, 1, {}},
    {"div", machfunc_cc_div, {0, 1e-300}, {1e10, 0}, 0, 0, {0, 1e-310}},
    {"div", machfunc_cc_div, {0, 0}, {1, 1}, kTiny, 0, {0, 0}},
    {"div", machfunc_cc_div, {1e300, 1e300}, {1e-300, 1e-300}, kFin, 1, {}},
};

class CcEdge : public ::testing::TestWithParam<CcCase> {};

TEST_P(CcEdge, Element) {
  const CcCase &c = GetParam();
  mcomplex out = kSentinel;
  ASSERT_EQ(c.fn(&out, &c.x, &c.y, 1, kUnit, c.flags), c.rc);
  // A failing element must leave its slot alone, so the comparison then runs against the sentinel
  // and the out column of the table is not read.
  const mcomplex want = c.rc == 0 ? c.out : kSentinel;
  EXPECT_TRUE(close(out.re, want.re)) << out.re << " want " << want.re;
  EXPECT_TRUE(close(out.im, want.im)) << out.im << " want " << want.im;
}

INSTANTIATE_TEST_SUITE_P(Table, CcEdge, ::testing::ValuesIn(kCcCases));

// Zero divisor: NaN parts, unchecked with flag word 0.
TEST(CcDiv, ZeroDivisorGivesNaN) {
  const mcomplex x = {1, 2}, y = {0, 0};
  mcomplex out = kSentinel;
  // In the terms of smithReference, 0 > 0 is false, so r = 0 / 0 is NaN and spreads to both parts.
  // With kFin the table expects a failure for such a divisor.
  ASSERT_EQ(machfunc_cc_div(&out, &x, &y, 1, kUnit, 0), 0);
  EXPECT_TRUE(std::isnan(out.re));
  EXPECT_TRUE(std::isnan(out.im));
}

// Smith's method must not overflow where the textbook formula would.
TEST(CcDiv, LargeOperandsStayFinite) {
  const mcomplex x = {1e300, 1e300}, y = {1e300, 1e300};
  mcomplex out = kSentinel;
  // The textbook denominator c*c + d*d would be 2e600. Scaled, r = 1 and den = 2e300, so the parts
  // are 2e300 / 2e300 = 1 and 0 / 2e300 = 0.
  ASSERT_EQ(machfunc_cc_div(&out, &x, &y, 1, kUnit, kFin), 0);
  EXPECT_EQ(out.re, 1.0);
  EXPECT_EQ(out.im, 0.0);
}

std::complex<double> toStd(mcomplex z) { return {z.re, z.im}; }

// Smith's method written out the plain way, as the reference for the
// branch-free kernel.
std::complex<double> smithReference(std::complex<double> x, std::complex<double> y) {
  const double a = x.real(), b = x.imag(), c = y.real(), d = y.imag();
  // Dividing by the larger part keeps |r| at most 1. The comparison is strict so that ties take
  // the second branch; the kernel is compared bit for bit, so the choice matters.
  if (std::fabs(c) > std::fabs(d)) {
    const double r = d / c, den = c + d * r;
    return {(a + b * r) / den, (b - a * r) / den};
  }
  // For (1 + 2i) / (3 + 4i): r = 0.75, den = 4 + 3 * 0.75 = 6.25, giving 2.75 / 6.25 = 0.44 and
  // 0.5 / 6.25 = 0.08.
  const double r = c / d, den = d + c * r;
  return {(a * r + b) / den, (b * r - a) / den};
}

std::vector<mcomplex> randomComplex(std::mt19937_64 &g, std::size_t n) {
  std::uniform_real_distribution<double> u(-100.0, 100.0);
  std::vector<mcomplex> v(n);
  for (auto &z : v) z = {u(g), u(g)};
  return v;
}

// Pairs a kernel with a scalar reference. With relTol 0 the reference must round at the same steps
// as the kernel, so regrouping its arithmetic can break the test.
struct Differential {
  const char *name;
  MachBinaryFn fn;
  std::complex<double> (*ref)(std::complex<double>, std::complex<double>);
  double relTol;  // 0: bit-identical
};
void PrintTo(const Differential &c, std::ostream *os) { *os << c.name; }

const Differential kDifferential[] = {
    {"plus", machfunc_cc_plus, [](auto x, auto y) { return x + y; }, 0},
    {"subtract", machfunc_cc_subtract, [](auto x, auto y) { return x - y; }, 0},
    {"times", machfunc_cc_times,
     [](auto x, auto y) {
       // Spelled out to fix the order of the operations for the bit comparison. The library's
       // operator is held only to a relative tolerance in the next entry.
       return std::complex<double>(x.real() * y.real() - x.imag() * y.imag(),
                                   x.real() * y.imag() + x.imag() * y.real());
     },
     0},
    {"times vs std", machfunc_cc_times, [](auto x, auto y) { return x * y; }, 1e-13},
    {"div", machfunc_cc_div, smithReference, 0},
    {"div vs std", machfunc_cc_div, [](auto x, auto y) { return x / y; }, 1e-13},
};

class CcDifferential : public ::testing::TestWithParam<Differential> {};

// Random operands over every stride shape the loop distinguishes: unit
// (blocked), either operand broadcast, and general strides; odd counts cross
// block boundaries.
TEST_P(CcDifferential, MatchesReference) {
  const Differential &d = GetParam();
  // The fixed seed makes a failure repeatable. The operands are drawn inside the loops, so adding
  // a count or a stride shape changes the data of all later rounds.
  std::mt19937_64 g(20261222);
  const mint strides[][3] = {{1, 1, 1}, {1, 1, 0}, {1, 0, 1}, {2, 3, 1}};
  for (const mint n : {2, 3, 7, 64, 257, 1000}) {
    for (const auto &s : strides) {
      // Three times n covers the largest operand stride, 3, whose last index is 3 * (n - 1). The
      // output needs only twice n. A larger stride in the table needs larger buffers here.
      const auto x = randomComplex(g, static_cast<std::size_t>(n) * 3);
      const auto y = randomComplex(g, static_cast<std::size_t>(n) * 3);
      std::vector<mcomplex> out(static_cast<std::size_t>(n) * 2, kSentinel);
      ASSERT_EQ(d.fn(out.data(), x.data(), y.data(), n, s, 3), 0);
      for (mint k = 0; k < n; ++k) {
        const auto want = d.ref(toStd(x[k * s[1]]), toStd(y[k * s[2]]));
        const mcomplex got = out[k * s[0]];
        if (d.relTol == 0) {
          ASSERT_TRUE(sameBits(got.re, want.real()) && sameBits(got.im, want.imag()))
              << d.name << " k=" << k << " n=" << n;
        } else {
          // The error is measured on the complex value as a whole, since cancellation can leave
          // one part small with a large relative error of its own.
          ASSERT_LE(std::abs(toStd(got) - want), d.relTol * std::abs(want)) << d.name << " k=" << k;
        }
      }
      // Output stride 2 leaves every odd slot as a gap, which the kernel must not write.
      if (s[0] == 2) {
        for (mint k = 0; k < n; ++k) ASSERT_EQ(out[2 * k + 1].re, kSentinel.re);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Random, CcDifferential, ::testing::ValuesIn(kDifferential));

// A failure in the middle of a vector: earlier elements written, the failing
// one and all later ones untouched; in every stride shape.
TEST(CcContract, FailurePositionAndUntouchedTail) {
  for (const MachBinaryFn fn : {machfunc_cc_plus, machfunc_cc_subtract, machfunc_cc_times,
                                machfunc_cc_div}) {
    for (const mint n : {5, 300, 600}) {
      // Gives positions 3, 283 and 583, so the longer vectors fail far from the start but still
      // have 17 elements after the bad one.
      const mint bad = n == 5 ? 3 : n - 17;  // 1-based
      std::vector<mcomplex> x(n, {1.0, 2.0}), y(n, {0.5, 0.25});
      x[bad - 1] = {kInf, 0};
      std::vector<mcomplex> out(n, kSentinel);
      ASSERT_EQ(fn(out.data(), x.data(), y.data(), n, kUnit, kFin), bad);
      for (mint k = 0; k < n; ++k) {
        if (k < bad - 1) {
          // The good elements give real parts 1.5, 0.5, 0 and 3.2 for the four kernels, so
          // differing from the sentinel proves a write.
          ASSERT_NE(out[k].re, kSentinel.re) << k;
        } else {
          ASSERT_EQ(out[k].re, kSentinel.re) << k;
          ASSERT_EQ(out[k].im, kSentinel.im) << k;
        }
      }
      // Broadcast first operand: the failure now comes from the second.
      std::vector<mcomplex> y2 = y;
      // Both parts must be infinite for the division to fail: dividing by {inf, 0} gives finite
      // zeros, while {inf, inf} gives r = inf / inf = NaN. It also shows that kFin has to catch
      // NaN as well as infinity.
      y2[bad - 1] = {kInf, kInf};
      std::fill(out.begin(), out.end(), kSentinel);
      // x still holds its infinity at bad - 1, but stride 0 reads only x[0], which is finite
      // because bad is at least 3.
      const mint bcast[3] = {1, 0, 1};
      ASSERT_EQ(fn(out.data(), x.data(), y2.data(), n, bcast, kFin), bad);
      ASSERT_EQ(out[bad - 1].re, kSentinel.re);
    }
  }
}

TEST(CcContract, NonPositiveCountWritesNothing) {
  const mcomplex x = {1, 1}, y = {2, 2};
  mcomplex out = kSentinel;
  for (const mint n : {0, -1}) {
    for (const MachBinaryFn fn : {machfunc_cc_plus, machfunc_cc_times, machfunc_cc_div}) {
      // The return value 0 is the same as for success, so a caller cannot tell an empty call from
      // a completed one.
      EXPECT_EQ(fn(&out, &x, &y, n, kUnit, 3), 0);
      EXPECT_EQ(out.re, kSentinel.re);
    }
  }
}

// Output aliasing either operand gives the same result as a separate output.
TEST(CcContract, InPlace) {
  std::mt19937_64 g(7);
  for (const MachBinaryFn fn : {machfunc_cc_plus, machfunc_cc_subtract, machfunc_cc_times,
                                machfunc_cc_div}) {
    for (const mint n : {1, 9, 600}) {
      const auto x = randomComplex(g, n), y = randomComplex(g, n);
      std::vector<mcomplex> want(n);
      ASSERT_EQ(fn(want.data(), x.data(), y.data(), n, kUnit, 3), 0);
      auto a = x;
      // Each operand is overwritten in its own copy, as x and y are needed again. A kernel that
      // stored the real part before reading both input parts would compute a wrong imaginary part
      // here.
      ASSERT_EQ(fn(a.data(), a.data(), y.data(), n, kUnit, 3), 0);
      auto b = y;
      ASSERT_EQ(fn(b.data(), x.data(), b.data(), n, kUnit, 3), 0);
      ASSERT_EQ(std::memcmp(a.data(), want.data(), sizeof(mcomplex) * n), 0);
      ASSERT_EQ(std::memcmp(b.data(), want.data(), sizeof(mcomplex) * n), 0);
    }
  }
}

}  // namespace
