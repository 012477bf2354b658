// Elementary complex kernels: edge cases row by row, differential checks
// against std::complex<double> away from the branch cuts, the failure
// contract on vectors, strides, in-place calls and the table's complex
// column.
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

using cd = std::complex<double>;
using cld = std::complex<long double>;

// Strides go output first, operand second; the broadcast test below passes {1, 0} to hold the
// operand still while the output advances.
constexpr mint kUnit[2] = {1, 1};
// The flag word ors these bits together. With a bit clear the same input may succeed with a
// rounded result: exp(-800) fails under kTiny but returns 0 when flags is 0.
constexpr unsigned kTiny = MF_CHECK_UNDERFLOW;
constexpr unsigned kFin = MF_CHECK_OVERFLOW;
constexpr unsigned kBoth = kTiny | kFin;
constexpr double kPi = 3.141592653589793;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Prefilled into outputs before a call, so a part that still equals it was not written. Keep it
// different from the expected results in the tables, or a missing store would go unnoticed.
const mcomplex kSentinel = {-12345.0, 54321.0};
constexpr double kSentinelReal = -777.25;

// The exported kernels without a flag word, seen through the common pointer
// type so one table can hold every kernel.
template <MachUnaryNoFlagFn F>
mint noFlag(void *out, const void *a, mint n, const mint *s, unsigned) {
  // F is a template argument, so each instantiation is an ordinary function whose address fits
  // MachUnaryFn. The flag word is dropped here, which means the flags column of a row using this
  // wrapper has no effect on the result.
  return F(out, a, n, s);
}

// Infinity and zero need direct comparison: inf - inf is NaN and would fail the last test, and a
// zero want would shrink the tolerance to 0. Both signs of zero pass here, so a caller that cares
// must look at signbit. For want = 5 the default tolerance allows a difference of 2e-15.
bool close(double got, double want, double tol = 4e-16) {
  if (std::isnan(want)) return std::isnan(got);
  if (std::isinf(want) || want == 0.0) return got == want;
  return std::fabs(got - want) <= tol * std::fabs(want);
}

// Relative error measured on the whole complex value.
double relErr(cd got, cd want) {
  // Dividing by the magnitude of the whole value means a tiny part beside a large one is judged on
  // the large one's scale: got (1, 0) against want (1, 1e-20) is an error of just 1e-20. A zero
  // want falls back to the absolute error, avoiding 0/0.
  const double m = std::abs(want);
  return m == 0.0 ? std::abs(got) : std::abs(got - want) / m;
}

// ---- edge cases with a complex result ---------------------------------------

struct CCase {
  const char *name;
  MachUnaryFn fn;
  mcomplex z;
  unsigned flags;
  // Kernels return the 1-based position of the first failing element, or 0 on success. Rows are
  // run with a count of one, so this is 0 or 1.
  mint rc;
  mcomplex out;  // ignored when rc is 1: the output must stay the sentinel
  bool exact;    // both parts bit-exact (zeros included), else within 4 ulp
};

// GoogleTest finds this by argument-dependent lookup when it reports a failing row; without it the
// parameter would be printed as raw bytes.
void PrintTo(const CCase &c, std::ostream *os) {
  *os << c.name << "(" << c.z.re << ", " << c.z.im << ") flags " << c.flags;
}

// Several inputs appear twice with different flags to pin what a flag changes: (1e-200, 1e-200)
// squared gives 2xy = 2e-400, which rounds to 0, so it fails under kTiny and yields (0, 0) without
// it. Other failures, such as log and invsqrt at 0, come back with flags 0 as well. For log(1 +
// 1e-20i) the real part is half of 1e-40, or 5e-41; taking the logarithm of a rounded |z| = 1
// would give 0.
const CCase kComplexCases[] = {
    {"log", noFlag<machfunc_c_log>, {0, 0}, 0, 1, {}, false},
    {"log", noFlag<machfunc_c_log>, {-1, 0}, 0, 0, {0, kPi}, true},
    {"log", noFlag<machfunc_c_log>, {2, 0}, 0, 0, {0.6931471805599453, 0}, false},
    // Near 1 the real part is formed without cancellation.
    {"log", noFlag<machfunc_c_log>, {1, 1e-20}, 0, 0, {5e-41, 1e-20}, false},
    {"log", noFlag<machfunc_c_log>, {1.5e308, 1.5e308}, 0, 0,
     {709.9482473405542, 0.7853981633974483}, false},
    {"log1p", noFlag<machfunc_c_log1p>, {0, 0}, 0, 0, {0, 0}, true},
    {"log1p", noFlag<machfunc_c_log1p>, {1e-20, 0}, 0, 0, {1e-20, 0}, false},
    {"log1p", noFlag<machfunc_c_log1p>, {-2, 0}, 0, 0, {0, kPi}, false},
    {"exp", machfunc_c_exp, {-800, 0}, kTiny, 1, {}, false},
    {"exp", machfunc_c_exp, {-800, 0}, 0, 0, {0, 0}, true},
    {"exp", machfunc_c_exp, {800, 0}, kFin, 1, {}, false},
    {"exp", machfunc_c_exp, {0, kPi}, kBoth, 0, {-1, 1.2246467991473532e-16}, false},
    {"exp", machfunc_c_exp, {1, 0}, kBoth, 0, {2.718281828459045, 0}, false},
    // Nonzero parts that underflow fail; the magnitude itself is normal.
    {"exp", machfunc_c_exp, {-700, 1e-10}, kTiny, 1, {}, false},
    {"sqrt", machfunc_c_sqrt, {-4, 0}, kBoth, 0, {0, 2}, true},
    {"sqrt", machfunc_c_sqrt, {0, 2}, kBoth, 0, {1, 1}, true},
    {"sqrt", machfunc_c_sqrt, {0, -2}, kBoth, 0, {1, -1}, true},
    {"sqrt", machfunc_c_sqrt, {0, 0}, kBoth, 0, {0, 0}, true},
    {"sqrt", machfunc_c_sqrt, {9, 0}, kBoth, 0, {3, 0}, true},
    {"sqrt", machfunc_c_sqrt, {1, 1e-310}, kTiny, 1, {}, false},
    {"sqrt", machfunc_c_sqrt, {kNaN, 1}, kFin, 1, {}, false},
    // The rescaling path: |z| overflows, its root does not.
    {"sqrt", machfunc_c_sqrt, {1.5e308, 1.5e308}, kBoth, 0,
     {1.345607733249115e154, 5.5736897274590134e153}, false},
    {"invsqrt", machfunc_c_invsqrt, {0, 0}, 0, 1, {}, false},
    {"invsqrt", machfunc_c_invsqrt, {1.5e308, 1.5e308}, 0, 1, {}, false},
    {"invsqrt", machfunc_c_invsqrt, {4, 0}, kFin, 0, {0.5, 0}, true},
    {"invsqrt", machfunc_c_invsqrt, {-4, 0}, kFin, 0, {0, -0.5}, true},
    {"invsqrt", machfunc_c_invsqrt, {0, 2}, kFin, 0, {0.5, -0.5}, false},
    {"invsqrt", machfunc_c_invsqrt, {0, -2}, kFin, 0, {0.5, 0.5}, false},
    {"square", machfunc_c_square, {1, 1}, kTiny, 0, {0, 2}, true},
    {"square", machfunc_c_square, {3, 0}, kTiny, 0, {9, 0}, true},
    {"square", machfunc_c_square, {2, 3}, kBoth, 0, {-5, 12}, true},
    {"square", machfunc_c_square, {1e200, 0}, kFin, 1, {}, false},
    // x y underflows to 0 although both are nonzero.
    {"square", machfunc_c_square, {1e-200, 1e-200}, kTiny, 1, {}, false},
    {"square", machfunc_c_square, {1e-200, 1e-200}, 0, 0, {0, 0}, true},
    {"recip", machfunc_c_recip, {0, 2}, kBoth, 0, {0, -0.5}, true},
    {"recip", machfunc_c_recip, {4, 0}, kBoth, 0, {0.25, 0}, false},
    {"recip", machfunc_c_recip, {3, 4}, kBoth, 0, {0.12, -0.16}, false},
    {"recip", machfunc_c_recip, {0, 0}, kFin, 1, {}, false},
    // The true parts, 5e-309, lie below the smallest normal.
    {"recip", machfunc_c_recip, {1e308, 1e308}, kTiny, 1, {}, false},
    {"conj", noFlag<machfunc_c_conj>, {1, 2}, 0, 0, {1, -2}, true},
    {"minus", noFlag<machfunc_c_minus>, {1, -2}, 0, 0, {-1, 2}, true},
    {"set", noFlag<machfunc_c_set>, {1, -2}, 0, 0, {1, -2}, true},
    {"fracpart", noFlag<machfunc_c_fracpart>, {-3.75, 2.5}, 0, 0, {-0.75, 0.5}, true},
    {"sign", talvex::mf::c_sign, {3, 4}, kTiny, 0, {0.6, 0.8}, false},
    {"sign", talvex::mf::c_sign, {0, 0}, kTiny, 0, {0, 0}, true},
    {"sign", talvex::mf::c_sign, {0, -5}, kTiny, 0, {0, -1}, true},
    {"sign", talvex::mf::c_sign, {1, 1e-310}, kTiny, 1, {}, false},
};

class ComplexEdge : public ::testing::TestWithParam<CCase> {};

TEST_P(ComplexEdge, Row) {
  const CCase &c = GetParam();
  // The sentinel has to be in place before the call, since a failing row is judged by what the
  // output still holds.
  mcomplex out = kSentinel;
  // A wrong return code ends the row here, because the output checks below depend on which outcome
  // was expected.
  ASSERT_EQ(c.fn(&out, &c.z, 1, kUnit, c.flags), c.rc);
  if (c.rc != 0) {
    EXPECT_EQ(out.re, kSentinel.re);
    EXPECT_EQ(out.im, kSentinel.im);
    return;
  }
  // The == comparison treats 0.0 and -0.0 as equal, so exact rows compare sign bits too. For recip
  // of 2i the expected real part is +0, and a kernel returning -0 would pass the value check but
  // fail the signbit one.
  if (c.exact) {
    EXPECT_EQ(out.re, c.out.re);
    EXPECT_EQ(out.im, c.out.im);
    EXPECT_EQ(std::signbit(out.re), std::signbit(c.out.re));
    EXPECT_EQ(std::signbit(out.im), std::signbit(c.out.im));
  } else {
    // The tolerance applies to each part separately, unlike relErr. A part expected to be 0 must
    // still be 0, as with the imaginary part of log(2).
    EXPECT_TRUE(close(out.re, c.out.re, 1e-15)) << out.re;
    EXPECT_TRUE(close(out.im, c.out.im, 1e-15)) << out.im;
  }
}

// GoogleTest numbers these tests by row index, so inserting a row in the middle renumbers the ones
// after it; append rows if test filters name them by number.
INSTANTIATE_TEST_SUITE_P(Rows, ComplexEdge, ::testing::ValuesIn(kComplexCases));

// ---- edge cases with a real or mint result ----------------------------------

struct RCase {
  const char *name;
  MachUnaryFn fn;
  mcomplex z;
  unsigned flags;
  mint rc;
  // The output buffer is a double here, not an mcomplex. On rows with rc 1 this value is a
  // placeholder and is not compared.
  double out;
};

void PrintTo(const RCase &c, std::ostream *os) {
  *os << c.name << "(" << c.z.re << ", " << c.z.im << ") flags " << c.flags;
}

// The sum 1.5e308² + 1.5e308² has the root 2.12e308, above the largest double of about 1.8e308,
// hence failure under kFin and infinity without it. The arg rows fix this runtime's treatment of
// signed zeros: (-1, -0.0) gives +pi and (-0.0, 0) gives 0, where std::atan2 would return -pi and
// pi.
const RCase kRealCases[] = {
    {"abs", machfunc_c_abs, {3, 4}, kBoth, 0, 5},
    {"abs", machfunc_c_abs, {1.5e308, 1.5e308}, kFin, 1, 0},
    {"abs", machfunc_c_abs, {1.5e308, 1.5e308}, 0, 0, kInf},
    {"abs", machfunc_c_abs, {1e-310, 0}, kTiny, 0, 1e-310},  // no tiny check
    {"abssquare", machfunc_c_abssquare, {3, 4}, kBoth, 0, 25},
    {"abssquare", machfunc_c_abssquare, {0, 0}, kTiny, 0, 0},
    {"abssquare", machfunc_c_abssquare, {1e-200, 0}, kTiny, 1, 0},
    {"abssquare", machfunc_c_abssquare, {1e200, 0}, kFin, 1, 0},
    {"arg", noFlag<machfunc_c_arg>, {-1, 0}, 0, 0, kPi},
    {"arg", noFlag<machfunc_c_arg>, {-1, -0.0}, 0, 0, kPi},
    {"arg", noFlag<machfunc_c_arg>, {0, 0}, 0, 0, 0},
    {"arg", noFlag<machfunc_c_arg>, {-0.0, 0}, 0, 0, 0},
    {"arg", noFlag<machfunc_c_arg>, {0, 1}, 0, 0, kPi / 2},
    {"re", talvex::mf::c_re, {2.5, -1}, kBoth, 0, 2.5},
    {"im", talvex::mf::c_im, {2.5, -1}, kBoth, 0, -1},
};

class RealEdge : public ::testing::TestWithParam<RCase> {};

TEST_P(RealEdge, Row) {
  const RCase &c = GetParam();
  double out = kSentinelReal;
  ASSERT_EQ(c.fn(&out, &c.z, 1, kUnit, c.flags), c.rc);
  if (c.rc != 0) {
    EXPECT_EQ(out, kSentinelReal);
    return;
  }
  // The default tolerance is tighter than the one for complex rows. Signs of zero are not
  // compared, so an arg result of -0.0 would also pass.
  EXPECT_TRUE(close(out, c.out)) << out;
}

INSTANTIATE_TEST_SUITE_P(Rows, RealEdge, ::testing::ValuesIn(kRealCases));

TEST(ComplexNonZero, WritesMintIndicator) {
  // A subnormal part counts as nonzero and a negative zero does not. Both checks are on in the
  // call, so the test also shows that -1e-310 is not rejected as an underflow. The prefilled 9 is
  // neither answer, so a skipped slot shows up.
  const mcomplex z[4] = {{0, 0}, {0, -1e-310}, {2, 0}, {-0.0, 0}};
  mint out[4] = {9, 9, 9, 9};
  ASSERT_EQ(talvex::mf::c_nonzero(out, z, 4, kUnit, kBoth), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(out[3], 0);
}

// ---- differential against std::complex<double> ------------------------------

// Points off the negative real axis (the cut of log, sqrt and 1/sqrt), with
// magnitudes from 1e-3 to 1e3.
std::vector<cd> samplePoints() {
  std::mt19937_64 gen(20261222);
  // Angles within 3 radians stay about 0.14 short of pi, which keeps points away from the negative
  // real axis. The magnitude is drawn as an exponent, so each decade from 1e-3 to 1e3 gets a
  // similar share of points.
  std::uniform_real_distribution<double> mag(-3.0, 3.0), ang(-3.0, 3.0);
  std::vector<cd> pts;
  while (pts.size() < 2000) {
    const cd z = std::polar(std::pow(10.0, mag(gen)), ang(gen));
    pts.push_back(z);
  }
  return pts;
}

struct Differential {
  const char *name;
  MachUnaryFn fn;
  // A plain function pointer suffices because the lambdas in the table capture nothing; a
  // reference that captures would not convert.
  cd (*ref)(cd);
};

// References for log1p, invsqrt and recip work in long double and round once at the end, which
// reduces their own error where that type is wider than double. Points passed to a row must avoid
// places where its kernel follows a different branch convention from std::complex.
const Differential kDifferential[] = {
    {"log", noFlag<machfunc_c_log>, [](cd z) { return std::log(z); }},
    {"log1p", noFlag<machfunc_c_log1p>,
     [](cd z) { return cd(std::log(cld(1.0L + z.real(), z.imag()))); }},
    {"sqrt", machfunc_c_sqrt, [](cd z) { return std::sqrt(z); }},
    {"invsqrt", machfunc_c_invsqrt, [](cd z) { return cd(1.0L / std::sqrt(cld(z))); }},
    {"square", machfunc_c_square, [](cd z) { return z * z; }},
    {"recip", machfunc_c_recip, [](cd z) { return cd(1.0L / cld(z)); }},
    {"conj", noFlag<machfunc_c_conj>, [](cd z) { return std::conj(z); }},
    {"minus", noFlag<machfunc_c_minus>, [](cd z) { return -z; }},
    {"set", noFlag<machfunc_c_set>, [](cd z) { return z; }},
    {"sign", talvex::mf::c_sign, [](cd z) { return z / std::abs(z); }},
    {"fracpart", noFlag<machfunc_c_fracpart>,
     [](cd z) { return cd(z.real() - std::trunc(z.real()), z.imag() - std::trunc(z.imag())); }},
};

TEST(ComplexElementaryDifferential, AgreesWithStdComplex) {
  const std::vector<cd> pts = samplePoints();
  for (const Differential &d : kDifferential) {
    // The kernels take void pointers, so std::complex<double> arrays stand in for mcomplex ones.
    // This relies on both being a real double followed by an imaginary double.
    std::vector<cd> out(pts.size(), cd(kSentinel.re, kSentinel.im));
    // Both checks are on, so a return of 0 also shows that no sample is wrongly rejected.
    // Magnitudes near 1e-3 square to about 1e-6, far from either limit.
    ASSERT_EQ(d.fn(out.data(), pts.data(), static_cast<mint>(pts.size()), kUnit, kBoth), 0)
        << d.name;
    double worst = 0.0;
    for (size_t i = 0; i < pts.size(); ++i) {
      const double e = relErr(out[i], d.ref(pts[i]));
      worst = std::max(worst, e);
      // The limit is about 4500 times the double epsilon, leaving room for rounding in the
      // reference as well as in the kernel.
      ASSERT_LE(e, 1e-12) << d.name << " at " << pts[i];
    }
    // One count-n call equals n count-1 calls.
    for (size_t i = 0; i < pts.size(); i += 97) {
      cd one;
      ASSERT_EQ(d.fn(&one, &pts[i], 1, kUnit, kBoth), 0);
      // Equality is exact on purpose: a block path that rounds differently from the single-element
      // path would make a result depend on the vector's length. The step of 97 is odd, so the
      // picks fall at varying offsets within power-of-two blocks.
      EXPECT_EQ(one, out[i]) << d.name;
    }
  }
}

TEST(ComplexElementaryDifferential, ExpAgreesWithStdComplex) {
  std::mt19937_64 gen(7);
  // The real range keeps e^x between about 5e-131 and 2e130, clear of both checks. The imaginary
  // range spans nearly 16 periods, so argument reduction is exercised as well.
  std::uniform_real_distribution<double> re(-300.0, 300.0), im(-50.0, 50.0);
  std::vector<cd> pts(3000);
  for (cd &z : pts) z = cd(re(gen), im(gen));
  std::vector<cd> out(pts.size());
  ASSERT_EQ(machfunc_c_exp(out.data(), pts.data(), static_cast<mint>(pts.size()), kUnit, kBoth), 0);
  for (size_t i = 0; i < pts.size(); ++i)
    ASSERT_LE(relErr(out[i], std::exp(pts[i])), 1e-12) << pts[i];
}

TEST(ComplexElementaryDifferential, MagnitudesAgreeWithStdComplex) {
  const std::vector<cd> pts = samplePoints();
  const mint n = static_cast<mint>(pts.size());
  std::vector<double> abs(pts.size()), norm(pts.size()), arg(pts.size()), re(pts.size()),
      im(pts.size());
  ASSERT_EQ(machfunc_c_abs(abs.data(), pts.data(), n, kUnit, kBoth), 0);
  ASSERT_EQ(machfunc_c_abssquare(norm.data(), pts.data(), n, kUnit, kBoth), 0);
  ASSERT_EQ(machfunc_c_arg(arg.data(), pts.data(), n, kUnit), 0);
  ASSERT_EQ(talvex::mf::c_re(re.data(), pts.data(), n, kUnit, kBoth), 0);
  ASSERT_EQ(talvex::mf::c_im(im.data(), pts.data(), n, kUnit, kBoth), 0);
  for (size_t i = 0; i < pts.size(); ++i) {
    // These comparisons pass a looser tolerance than close's default because the reference is
    // itself a rounded library result. The re and im kernels just extract a part, so they are
    // compared exactly below.
    EXPECT_TRUE(close(abs[i], std::abs(pts[i]), 1e-12));
    EXPECT_TRUE(close(norm[i], std::norm(pts[i]), 1e-12));
    EXPECT_TRUE(close(arg[i], std::arg(pts[i]), 1e-12));
    EXPECT_EQ(re[i], pts[i].real());
    EXPECT_EQ(im[i], pts[i].imag());
  }
}

// ---- the failure contract on vectors ----------------------------------------

struct Failing {
  const char *name;
  MachUnaryFn fn;
  // The good value must succeed and the bad one fail under the same flags. A flags value of 0
  // marks a failure that needs no check bit, such as invsqrt at 0.
  mcomplex good, bad;
  unsigned flags;
  // Selects the element type of the output buffer, which the void pointer in fn's signature hides.
  // A wrong value would make the test misread the output.
  bool realOut;
};

const Failing kFailing[] = {
    {"log", noFlag<machfunc_c_log>, {2, 1}, {0, 0}, kBoth, false},
    {"exp", machfunc_c_exp, {1, 1}, {800, 0}, kFin, false},
    {"exp", machfunc_c_exp, {1, 1}, {-800, 0}, kTiny, false},
    {"sqrt", machfunc_c_sqrt, {2, 1}, {1, 1e-310}, kTiny, false},
    {"invsqrt", machfunc_c_invsqrt, {2, 1}, {0, 0}, 0, false},
    {"square", machfunc_c_square, {2, 1}, {1e200, 1}, kFin, false},
    {"recip", machfunc_c_recip, {2, 1}, {0, 0}, kFin, false},
    {"sign", talvex::mf::c_sign, {2, 1}, {1, 1e-310}, kTiny, false},
    {"abs", machfunc_c_abs, {2, 1}, {1.5e308, 1.5e308}, kFin, true},
    {"abssquare", machfunc_c_abssquare, {2, 1}, {1e-200, 0}, kTiny, true},
};

// Five elements, the third fails: 3 is returned, 1 and 2 are written, 3 to 5
// keep their old values. Both the unit-stride path and a strided one.
TEST(ComplexElementaryContract, ThirdOfFiveFails) {
  for (const Failing &f : kFailing) {
    for (const mint stride : {1, 2}) {
      mcomplex in[10];
      for (mcomplex &z : in) z = f.good;
      // With stride 2 the five elements sit at indices 0, 2, 4, 6 and 8, so the third is index 4
      // and an array of ten is enough.
      in[2 * stride] = f.bad;
      const mint strides[2] = {stride, stride};
      if (f.realOut) {
        double out[10];
        for (double &v : out) v = kSentinelReal;
        ASSERT_EQ(f.fn(out, in, 5, strides, f.flags), 3) << f.name;
        double one;
        // A single-element call supplies the expected value, so the table needs no result column
        // and the vector path is held to the same bits of value as the scalar one.
        ASSERT_EQ(f.fn(&one, &f.good, 1, kUnit, f.flags), 0);
        EXPECT_EQ(out[0], one);
        EXPECT_EQ(out[stride], one);
        for (int k = 2; k < 5; ++k) EXPECT_EQ(out[k * stride], kSentinelReal) << f.name;
      } else {
        mcomplex out[10];
        for (mcomplex &v : out) v = kSentinel;
        ASSERT_EQ(f.fn(out, in, 5, strides, f.flags), 3) << f.name;
        mcomplex one;
        ASSERT_EQ(f.fn(&one, &f.good, 1, kUnit, f.flags), 0);
        EXPECT_EQ(out[0].re, one.re);
        EXPECT_EQ(out[stride].im, one.im);
        for (int k = 2; k < 5; ++k) EXPECT_EQ(out[k * stride].re, kSentinel.re) << f.name;
        for (int k = 2; k < 5; ++k) EXPECT_EQ(out[k * stride].im, kSentinel.im) << f.name;
      }
    }
  }
}

// A failure deep in a long unit-stride run: everything before it is written,
// nothing from it on.
TEST(ComplexElementaryContract, FailureInsideLongRun) {
  std::vector<mcomplex> in(1000, mcomplex{1, 1});
  // The reciprocal of 0 fails at index 700, reported as position 701. The neighbours are 1/(1 + i)
  // = 0.5 - 0.5i. A kernel that works ahead in blocks must not store results from beyond the
  // failure.
  in[700] = mcomplex{0, 0};
  std::vector<mcomplex> out(1000, kSentinel);
  ASSERT_EQ(machfunc_c_recip(out.data(), in.data(), 1000, kUnit, kFin), 701);
  EXPECT_EQ(out[699].re, 0.5);
  for (size_t k = 700; k < out.size(); ++k) ASSERT_EQ(out[k].re, kSentinel.re);
}

// Square and abssquare screen each block for values a check could reject;
// exact zeros are such values yet pass, so a flagged block must be finished
// element by element and the run carried on to the real failure.
TEST(ComplexElementaryContract, ScreenedBlocksCarryOnPastExactZeros) {
  // (1 - i)² is 1 - 1 - 2i, so each good element has an exactly zero real part that must not count
  // as underflow. Element 900 has nonzero parts whose product rounds to 0, which must.
  std::vector<mcomplex> in(1000, mcomplex{1, -1});
  in[900] = mcomplex{1e-200, 1e-200};
  std::vector<mcomplex> out(1000, kSentinel);
  ASSERT_EQ(machfunc_c_square(out.data(), in.data(), 1000, kUnit, kBoth), 901);
  for (size_t k = 0; k < 900; ++k) {
    ASSERT_EQ(out[k].re, 0.0);
    ASSERT_EQ(out[k].im, -2.0);
  }
  for (size_t k = 900; k < out.size(); ++k) ASSERT_EQ(out[k].re, kSentinel.re);

  std::vector<mcomplex> zeros(1000, mcomplex{0, 0});
  zeros[600] = mcomplex{1e-200, 0};
  std::vector<double> mag(1000, kSentinelReal);
  ASSERT_EQ(machfunc_c_abssquare(mag.data(), zeros.data(), 1000, kUnit, kTiny), 601);
  for (size_t k = 0; k < 600; ++k) ASSERT_EQ(mag[k], 0.0);
  for (size_t k = 600; k < mag.size(); ++k) ASSERT_EQ(mag[k], kSentinelReal);
  // The first run left the sentinel from index 600 on. Once the bad element is cleared, reading 0
  // at index 999 proves the second run reached the end.
  zeros[600] = mcomplex{0, 0};
  ASSERT_EQ(machfunc_c_abssquare(mag.data(), zeros.data(), 1000, kUnit, kTiny), 0);
  EXPECT_EQ(mag[999], 0.0);
}

TEST(ComplexElementaryContract, CountZeroOrNegativeWritesNothing) {
  // Zero makes both kernels fail when it is evaluated, so a return of 0 shows the element was not
  // processed.
  const mcomplex z = {0, 0};
  mcomplex out = kSentinel;
  EXPECT_EQ(machfunc_c_invsqrt(&out, &z, 0, kUnit, 0), 0);
  EXPECT_EQ(machfunc_c_invsqrt(&out, &z, -1, kUnit, 0), 0);
  EXPECT_EQ(machfunc_c_log(&out, &z, 0, kUnit), 0);
  EXPECT_EQ(out.re, kSentinel.re);
}

TEST(ComplexElementaryContract, InPlaceAndBroadcastOperand) {
  // (2 + i)² = 3 + 4i, so the first root is 2 + i. With output and operand in the same storage, a
  // kernel must have read both parts of an element before overwriting either.
  mcomplex v[3] = {{3, 4}, {0, 2}, {-4, 0}};
  ASSERT_EQ(machfunc_c_sqrt(v, v, 3, kUnit, kBoth), 0);
  EXPECT_TRUE(close(v[0].re, 2) && close(v[0].im, 1));
  EXPECT_EQ(v[1].re, 1);
  EXPECT_EQ(v[2].im, 2);
  // Operand stride 0 reads one value for every output element.
  const mcomplex z = {0, 2};
  mcomplex out[4];
  const mint s[2] = {1, 0};
  ASSERT_EQ(machfunc_c_recip(out, &z, 4, s, kBoth), 0);
  for (const mcomplex &o : out) EXPECT_EQ(o.im, -0.5);
}

// ---- the dispatch table's complex column ------------------------------------

TEST(ComplexElementaryTable, EntriesComputeTheirOperation) {
  // Entries are compared by result because the noFlag wrappers are local to this file, so their
  // addresses cannot equal those in the table.
  struct Entry {
    int code;
    MachUnaryFn same;
  };
  const Entry entries[] = {
      {MF_ABSSQUARE, machfunc_c_abssquare}, {MF_EXP, machfunc_c_exp},
      {MF_LOG, noFlag<machfunc_c_log>},      {MF_ABS, machfunc_c_abs},
      {MF_ARG, noFlag<machfunc_c_arg>},      {MF_CONJ, noFlag<machfunc_c_conj>},
      {MF_IM, talvex::mf::c_im},             {MF_RE, talvex::mf::c_re},
      {MF_MINUS, noFlag<machfunc_c_minus>},  {MF_SIGN, talvex::mf::c_sign},
      {MF_FRACPART, noFlag<machfunc_c_fracpart>}, {MF_SQUARE, machfunc_c_square},
      {MF_SQRT, machfunc_c_sqrt},            {MF_RECIP, machfunc_c_recip},
      {MF_NONZERO, talvex::mf::c_nonzero},
  };
  const mcomplex z = {-1.25, 2.5};
  for (const Entry &e : entries) {
    const MachUnaryFn fn = machfunsarray_1[e.code][TALVEX_TYPE_COMPLEX - 2];
    ASSERT_NE(fn, nullptr) << e.code;
    // Both buffers start with identical bytes because some kernels write just a double or a mint.
    // The untouched remainder then matches, and memcmp compares the written part bit for bit,
    // including signs of zero.
    mcomplex a = kSentinel, b = kSentinel;
    ASSERT_EQ(fn(&a, &z, 1, kUnit, kBoth), 0);
    ASSERT_EQ(e.same(&b, &z, 1, kUnit, kBoth), 0);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << e.code;
  }
  // The literal column index pins the layout independently of the type-code arithmetic above.
  // Pointers can be compared directly here since these kernels take the flag word themselves.
  EXPECT_EQ(machfunsarray_1[MF_ABSSQUARE][2], machfunc_c_abssquare);
  EXPECT_EQ(machfunsarray_1[MF_SQRT][2], machfunc_c_sqrt);
}

}  // namespace
