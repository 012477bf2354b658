// Composite complex functions: edge cases row by row, differential checks
// against std::complex away from the branch cuts, the failure contract on
// vectors for every kernel of the family, the n-th root's special cases and
// the table's complex column.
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
namespace mf = talvex::mf;

// The output stride comes first and the operand stride second, the order the strided tests below
// depend on.
constexpr mint kUnit[2] = {1, 1};
constexpr unsigned kTiny = MF_CHECK_UNDERFLOW;
constexpr unsigned kFin = MF_CHECK_OVERFLOW;
constexpr unsigned kBoth = kTiny | kFin;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kZ = 0.0;  // a part that must come out exactly 0
// Outputs are filled with this before a call so that untouched slots can be recognised afterwards.
// It should stay distinct from real results.
const mcomplex kSentinel = {-12345.0, 54321.0};

double relErr(cd got, cd want) {
  // Error is scaled by the magnitude of the whole value, so cancellation in a small part is
  // forgiven when the other part dominates. The edge rows use expectPart instead, which judges the
  // parts separately.
  const double m = std::abs(want);
  return m == 0.0 ? std::abs(got) : std::abs(got - want) / m;
}

// ---- edge cases -------------------------------------------------------------

struct Case {
  const char *name;
  MachUnaryFn fn;
  mcomplex z;
  unsigned flags;
  mint rc;
  mcomplex out;  // ignored when rc is 1: the output must stay the sentinel
  // A tolerance of 0 demands the exact double: logtwo(-8) must give exactly 3 in the real part and
  // the listed value of pi / ln 2 in the imaginary one.
  double tol;    // relative, per nonzero part
};

// GoogleTest calls this when a parameterized row fails; otherwise the report would show the struct
// as bytes.
void PrintTo(const Case &c, std::ostream *os) {
  *os << c.name << "(" << c.z.re << ", " << c.z.im << ") flags " << c.flags;
}

// Rows on the real axis beyond a branch point fix which side of the cut is taken. atanh(2) is half
// of ln(3 / -1), so its real part is ln(3) / 2 = 0.5493 and its imaginary part could be either
// sign of pi/2; here it is -pi/2 for 2 and +pi/2 for -2. For tan(1 + 400i) the real part is of
// order e^-800, far below the smallest double, so the same input passes under kFin and fails under
// kTiny. fibonacci(2000) is near 1e418 and overflows.
const Case kCases[] = {
    {"asinh", machfunc_c_asinh, {0, 0.5}, kBoth, 0, {kZ, 0.5235987755982989}, 1e-15},
    {"asinh", machfunc_c_asinh, {1e21, 0}, kBoth, 0, {49.047434133434905, kZ}, 1e-15},
    {"asinh", machfunc_c_asinh, {-1, 0}, kBoth, 0, {-0.8813735870195429, kZ}, 1e-15},
    // A small real argument keeps its value (the log1p form; see scaleOf).
    {"asinh", machfunc_c_asinh, {1e-30, 0}, kBoth, 0, {1e-30, kZ}, 1e-15},
    {"asinh", machfunc_c_asinh, {-1e-30, 0}, kBoth, 0, {-1e-30, kZ}, 1e-15},
    {"asinh", machfunc_c_asinh, {0, 0}, kBoth, 0, {kZ, kZ}, 0},
    {"asinh", machfunc_c_asinh, {0, 2}, kBoth, 0, {1.3169578969248166, kHalfPi}, 1e-15},
    // The square of a subnormal pair underflows: fails under flag bit 1.
    {"asinh", machfunc_c_asinh, {1e-310, 1e-310}, kTiny, 1, {}, 0},
    {"acosh", machfunc_c_acosh, {2, 0}, kBoth, 0, {1.3169578969248166, kZ}, 1e-15},
    {"acosh", machfunc_c_acosh, {0.5, 0}, kBoth, 0, {kZ, 1.0471975511965976}, 1e-15},
    {"acosh", machfunc_c_acosh, {0.1, 0}, kBoth, 0, {kZ, 1.4706289056333368}, 1e-15},
    {"acosh", machfunc_c_acosh, {-2, 0}, kBoth, 0, {1.3169578969248166, kPi}, 1e-15},
    {"acosh", machfunc_c_acosh, {1, 0}, kBoth, 0, {kZ, kZ}, 0},
    {"acosh", machfunc_c_acosh, {1e25, 0}, kBoth, 0, {58.257774505411092, kZ}, 1e-15},
    {"atanh", machfunc_c_atanh, {1, 0}, 0, 1, {}, 0},
    {"atanh", machfunc_c_atanh, {-1, 0}, 0, 1, {}, 0},
    {"atanh", machfunc_c_atanh, {0.5, 0}, kBoth, 0, {0.5493061443340548, kZ}, 1e-15},
    {"atanh", machfunc_c_atanh, {2, 0}, kBoth, 0, {0.5493061443340548, -kHalfPi}, 1e-15},
    {"atanh", machfunc_c_atanh, {1.5, 0}, kBoth, 0, {0.80471895621705, -kHalfPi}, 1e-13},
    {"atanh", machfunc_c_atanh, {-2, 0}, kBoth, 0, {-0.5493061443340549, kHalfPi}, 1e-15},
    {"atanh", machfunc_c_atanh, {-1.5, 0}, kBoth, 0, {-0.80471895621705, kHalfPi}, 1e-13},
    {"atanh", machfunc_c_atanh, {0, 1}, kBoth, 0, {kZ, 0.7853981633974483}, 1e-15},
    {"atanh", machfunc_c_atanh, {1e-30, 1e-30}, kBoth, 0, {1e-30, 1e-30}, 1e-15},
    {"asin", machfunc_c_asin, {2, 0}, kBoth, 0, {kHalfPi, -1.3169578969248166}, 1e-15},
    {"asin", machfunc_c_asin, {0.5, 0}, kBoth, 0, {0.5235987755982989, kZ}, 1e-15},
    {"acos", machfunc_c_acos, {0, 0}, kBoth, 0, {kHalfPi, kZ}, 1e-15},
    {"acos", machfunc_c_acos, {0.5, 0}, kBoth, 0, {1.0471975511965979, kZ}, 1e-15},
    {"atan", machfunc_c_atan, {1, 0}, kBoth, 0, {0.7853981633974483, kZ}, 1e-15},
    {"atan", machfunc_c_atan, {0, 1}, 0, 1, {}, 0},
    {"logtwo", machfunc_c_logtwo, {-8, 0}, kBoth, 0, {3, 4.532360141827194}, 0},
    {"logtwo", machfunc_c_logtwo, {0.25, 0}, kBoth, 0, {-2, kZ}, 0},
    {"logtwo", machfunc_c_logtwo, {0, 2}, kBoth, 0, {1, 2.266180070913597}, 1e-15},
    {"logtwo", machfunc_c_logtwo, {0, 0}, 0, 1, {}, 0},
    {"logten", machfunc_c_logten, {-100, 0}, kBoth, 0, {2, 1.3643763538418412}, 1e-15},
    {"logten", machfunc_c_logten, {0, 0}, 0, 1, {}, 0},
    {"sin", machfunc_c_sin, {0, 0}, kTiny, 0, {kZ, kZ}, 0},
    {"sin", machfunc_c_sin, {1e-310, 0}, kTiny, 1, {}, 0},
    {"sin", machfunc_c_sin, {1, 800}, kFin, 1, {}, 0},
    {"cos", machfunc_c_cos, {0, 0}, kBoth, 0, {1, kZ}, 0},
    {"cosh", machfunc_c_cosh, {0, 0}, kBoth, 0, {1, kZ}, 0},
    {"sinh", machfunc_c_sinh, {0, 1e-310}, kTiny, 1, {}, 0},
    // Far from the real axis tan z is +-i to the last bit; the quotient of
    // two overflowed hyperbolic functions would have been NaN.
    {"tan", machfunc_c_tan, {1, 400}, kFin, 0, {kZ, 1}, 0},
    {"tan", machfunc_c_tan, {1, -400}, kFin, 0, {kZ, -1}, 0},
    {"tan", machfunc_c_tan, {1, 400}, kTiny, 1, {}, 0},  // the real part underflowed
    {"tanh", machfunc_c_tanh, {400, 1}, kFin, 0, {1, kZ}, 0},
    {"tanh", machfunc_c_tanh, {-400, 1}, kFin, 0, {-1, kZ}, 0},
    {"tan", machfunc_c_tan, {0, 0}, kBoth, 0, {kZ, kZ}, 0},
    {"sinc", machfunc_c_sinc, {0, 0}, kBoth, 0, {1, kZ}, 0},
    {"sinc", machfunc_c_sinc, {0, 800}, kFin, 1, {}, 0},
    {"fibonacci", machfunc_c_fibonacci, {10, 0}, kFin, 0, {55, 0}, 1e-14},
    {"fibonacci", machfunc_c_fibonacci, {0.5, 0}, kFin, 0, {0.5688644810057831, 0}, 1e-14},
    {"fibonacci", machfunc_c_fibonacci, {2000, 0}, kFin, 1, {}, 0},
    {"lucasl", machfunc_c_lucasl, {10, 0}, kFin, 0, {123, 0}, 1e-14},
    {"csc", mf::c_csc, {0, 0}, kFin, 1, {}, 0},
    {"cot", mf::c_cot, {0, 0}, kFin, 1, {}, 0},
    {"sech", mf::c_sech, {0, 0}, kBoth, 0, {1, kZ}, 0},
    {"acot", mf::c_acot, {0, 0}, kFin, 1, {}, 0},
    {"acoth", mf::c_acoth, {2, 0}, kBoth, 0, {0.5493061443340548, kZ}, 1e-15},
    {"asech", mf::c_asech, {1, 0}, kBoth, 0, {kZ, kZ}, 0},
};

class ComplexUnaryEdge : public ::testing::TestWithParam<Case> {};

// A part expected as 0 must be exactly 0 (of either sign); others within
// the row's relative tolerance.
void expectPart(double got, double want, double tol, const char *part) {
  // Scaling by |want| would leave no tolerance for a zero, so it gets its own branch. A NaN result
  // fails on both branches because its comparisons are false.
  if (want == 0.0)
    EXPECT_EQ(got, 0.0) << part;
  else
    EXPECT_LE(std::fabs(got - want), tol * std::fabs(want)) << part << " " << got;
}

TEST_P(ComplexUnaryEdge, Row) {
  const Case &c = GetParam();
  mcomplex out = kSentinel;
  // The count is one, so the returned position is 1 for a failure and 0 otherwise. A mismatch
  // stops the row before the output is interpreted.
  ASSERT_EQ(c.fn(&out, &c.z, 1, kUnit, c.flags), c.rc);
  if (c.rc != 0) {
    // Both parts are checked, which catches a kernel that stores one of them before discovering
    // that the other fails.
    EXPECT_EQ(out.re, kSentinel.re);
    EXPECT_EQ(out.im, kSentinel.im);
    return;
  }
  expectPart(out.re, c.out.re, c.tol, "re");
  expectPart(out.im, c.out.im, c.tol, "im");
}

INSTANTIATE_TEST_SUITE_P(Rows, ComplexUnaryEdge, ::testing::ValuesIn(kCases));

// ---- differential -----------------------------------------------------------

cd fibonacciRef(cd z) {
  // Since 1/p is phi^-z, one power serves both terms. At z = 10, p is about 122.9919 and cos(10
  // pi)/p about 0.0081; the difference 122.9837 divided by sqrt(5) gives 55.
  const cd p = std::pow(cd(1.618033988749895), z);
  return (p - std::cos(kPi * z) / p) / 2.23606797749979;
}
cd lucasRef(cd z) {
  // The same two terms as in fibonacciRef, added and without the division: at z = 10, 122.9919 +
  // 0.0081 = 123, the value in the edge table.
  const cd p = std::pow(cd(1.618033988749895), z);
  return p + std::cos(kPi * z) / p;
}

struct Differential {
  const char *name;
  MachUnaryFn fn;
  cd (*ref)(cd);
  // Choose this to stay clear of poles. The tangent family uses 1.2 because its poles lie at pi/2,
  // about 1.57, on the real or imaginary axis, and relative error grows quickly close to them.
  double range;  // parts drawn from (-range, range), both away from 0
  // Turn this off where the formula subtracts nearly equal terms. For fibonacci at |z| near 1e-12
  // the two terms are close to 1 and differ by about 1e-12, which leaves roughly four good digits
  // against a limit of 1e-12.
  bool tiny = true;  // also the band of tiny arguments
};

// Reciprocal functions are referenced as 1/f(z) and their inverses as f(1/z), so one std::complex
// function covers a pair of rows. That identity fixes the branch as well: acoth is atanh(1/z), for
// example.
const Differential kDifferential[] = {
    {"sin", machfunc_c_sin, [](cd z) { return std::sin(z); }, 3},
    {"cos", machfunc_c_cos, [](cd z) { return std::cos(z); }, 3},
    {"tan", machfunc_c_tan, [](cd z) { return std::tan(z); }, 1.2},
    {"sinh", machfunc_c_sinh, [](cd z) { return std::sinh(z); }, 3},
    {"cosh", machfunc_c_cosh, [](cd z) { return std::cosh(z); }, 3},
    {"tanh", machfunc_c_tanh, [](cd z) { return std::tanh(z); }, 1.2},
    {"csc", mf::c_csc, [](cd z) { return 1.0 / std::sin(z); }, 3},
    {"sec", mf::c_sec, [](cd z) { return 1.0 / std::cos(z); }, 3},
    {"cot", mf::c_cot, [](cd z) { return 1.0 / std::tan(z); }, 1.2},
    {"csch", mf::c_csch, [](cd z) { return 1.0 / std::sinh(z); }, 3},
    {"sech", mf::c_sech, [](cd z) { return 1.0 / std::cosh(z); }, 3},
    {"coth", mf::c_coth, [](cd z) { return 1.0 / std::tanh(z); }, 1.2},
    {"asin", machfunc_c_asin, [](cd z) { return std::asin(z); }, 3},
    {"acos", machfunc_c_acos, [](cd z) { return std::acos(z); }, 3},
    {"atan", machfunc_c_atan, [](cd z) { return std::atan(z); }, 3},
    {"asinh", machfunc_c_asinh, [](cd z) { return std::asinh(z); }, 3},
    {"acosh", machfunc_c_acosh, [](cd z) { return std::acosh(z); }, 3},
    {"atanh", machfunc_c_atanh, [](cd z) { return std::atanh(z); }, 3},
    {"acsc", mf::c_acsc, [](cd z) { return std::asin(1.0 / z); }, 3},
    {"asec", mf::c_asec, [](cd z) { return std::acos(1.0 / z); }, 3},
    {"acot", mf::c_acot, [](cd z) { return std::atan(1.0 / z); }, 3},
    {"acsch", mf::c_acsch, [](cd z) { return std::asinh(1.0 / z); }, 3},
    {"asech", mf::c_asech, [](cd z) { return std::acosh(1.0 / z); }, 3},
    {"acoth", mf::c_acoth, [](cd z) { return std::atanh(1.0 / z); }, 3},
    {"logtwo", machfunc_c_logtwo, [](cd z) { return std::log(z) / std::log(2.0); }, 3},
    {"logten", machfunc_c_logten, [](cd z) { return std::log10(z); }, 3},
    {"sinc", machfunc_c_sinc, [](cd z) { return std::sin(z) / z; }, 3},
    // phi^z - cos(pi z) / phi^z cancels near 0, in the kernel and in the
    // reference alike, so tiny arguments say nothing there.
    {"fibonacci", machfunc_c_fibonacci, fibonacciRef, 3, false},
    {"lucasl", machfunc_c_lucasl, lucasRef, 3},
};

// Random points with both parts between 0.01 and `range` in magnitude (off
// every branch cut, which lie on the axes), plus a band of tiny ones where
// the inverse functions take their log1p forms.
std::vector<cd> points(double range, bool withTiny, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  // The lower bound of 0.01 keeps both parts off the axes, where the sign conventions on the cuts
  // could differ from std::complex. The second distribution draws a decimal exponent, not a value.
  std::uniform_real_distribution<double> part(0.01, range), tiny(-12.0, -3.0);
  std::bernoulli_distribution sign(0.5);
  std::vector<cd> pts;
  for (int i = 0; i < 1500; ++i)
    pts.emplace_back(sign(gen) ? part(gen) : -part(gen), sign(gen) ? part(gen) : -part(gen));
  for (int i = 0; i < (withTiny ? 300 : 0); ++i) {
    // The real part is r in size, between 1e-12 and 1e-3, and the imaginary part is r times a draw
    // from 0.01 up to the range. Both parts thus shrink together while neither becomes 0.
    const double r = std::pow(10.0, tiny(gen));
    pts.emplace_back(sign(gen) ? r : -r, (sign(gen) ? r : -r) * part(gen));
  }
  return pts;
}

TEST(ComplexUnaryDifferential, AgreesWithStdComplex) {
  // The seed advances with each table row, so a row's points depend on its position. Inserting or
  // reordering rows changes the samples of those that follow.
  std::uint64_t seed = 1;
  for (const Differential &d : kDifferential) {
    const std::vector<cd> pts = points(d.range, d.tiny, seed++);
    std::vector<cd> out(pts.size(), cd(kSentinel.re, kSentinel.im));
    // The underflow check is off here; a return of 0 says that no sample tripped the overflow
    // check or an unconditional failure. Underflow is covered by the edge rows and the contract
    // table.
    ASSERT_EQ(d.fn(out.data(), pts.data(), static_cast<mint>(pts.size()), kUnit, kFin), 0)
        << d.name;
    for (size_t i = 0; i < pts.size(); ++i)
      ASSERT_LE(relErr(out[i], d.ref(pts[i])), 1e-12) << d.name << " at " << pts[i];
    // One count-n call equals n count-1 calls, and in place equals out of place.
    std::vector<cd> inPlace = pts;
    // The kernel works on a copy because pts is still needed as the input of the single-element
    // calls below.
    ASSERT_EQ(d.fn(inPlace.data(), inPlace.data(), static_cast<mint>(pts.size()), kUnit, kFin), 0);
    // A step of 37 reaches index 1517 and beyond when the tiny band is present, so both kinds of
    // point, split at index 1500, are sampled.
    for (size_t i = 0; i < pts.size(); i += 37) {
      cd one;
      ASSERT_EQ(d.fn(&one, &pts[i], 1, kUnit, kFin), 0);
      ASSERT_EQ(one, out[i]) << d.name;
      // Exact equality ties the in-place run to the separate-output run: a kernel that stored a
      // part before it had finished reading the element would differ here.
      ASSERT_EQ(inPlace[i], out[i]) << d.name;
    }
  }
}

// Real arguments of the inverse functions, inside and beyond the unit
// interval, against the real functions (signs of the imaginary parts on the
// cuts are this runtime's own convention and are pinned by the rows above).
// acosh is sampled from 2 up: its ln(z (1 + sqrt(1 - 1/z^2))) form cancels
// in 1 - 1/z^2 just above 1 and keeps only about half the digits there.
TEST(ComplexUnaryDifferential, RealAxisMatchesRealFunctions) {
  std::mt19937_64 gen(99);
  // The interval stops short of 1 in magnitude because atanh has poles at both ends. The exponent
  // range yields arguments from 10^0 + 1 = 2 up to about 1e20.
  std::uniform_real_distribution<double> unit(-0.999, 0.999), expo(0.0, 20.0);
  for (int i = 0; i < 500; ++i) {
    const mcomplex in = {unit(gen), 0.0};
    const mcomplex big = {std::pow(10.0, expo(gen)) + 1.0, 0.0};
    mcomplex a, b, c, d;
    ASSERT_EQ(machfunc_c_atanh(&a, &in, 1, kUnit, kBoth), 0);
    ASSERT_EQ(machfunc_c_asinh(&b, &in, 1, kUnit, kBoth), 0);
    ASSERT_EQ(machfunc_c_acosh(&c, &big, 1, kUnit, kBoth), 0);
    ASSERT_EQ(machfunc_c_asin(&d, &in, 1, kUnit, kBoth), 0);
    // The tolerance is relative to the real function's value, so arguments close to 0 are held to
    // the same number of digits as larger ones.
    EXPECT_LE(std::fabs(a.re - std::atanh(in.re)), 4e-15 * std::fabs(std::atanh(in.re)));
    EXPECT_LE(std::fabs(b.re - std::asinh(in.re)), 4e-15 * std::fabs(std::asinh(in.re)));
    // acosh gets a wider limit than the other functions since its form still involves 1 - 1/z²,
    // which is 0.75 at the lowest sample of 2.
    EXPECT_LE(std::fabs(c.re - std::acosh(big.re)), 1e-14 * std::fabs(std::acosh(big.re)));
    EXPECT_LE(std::fabs(d.re - std::asin(in.re)), 4e-15 * std::fabs(std::asin(in.re)));
    // These arguments lie off the cuts, so the imaginary part must be exactly 0, of either sign,
    // and not merely small.
    EXPECT_EQ(a.im, 0.0);
    EXPECT_EQ(b.im, 0.0);
    EXPECT_EQ(c.im, 0.0);
  }
}

// ---- the failure contract on vectors ----------------------------------------

struct Failing {
  const char *name;
  MachUnaryFn fn;
  // Just the failing operand is stored; the succeeding one is shared by the whole table, so a new
  // row must also accept (0.3, 0.4) under its own flags.
  mcomplex bad;
  unsigned flags;
};

// sec and sech fail under the overflow bit although their true values near e^-800 are tiny,
// because the cosine they divide by exceeds the double range. Rows with flags 0, such as atan at i
// and atanh at 1, sit on singular points that fail without a check bit.
const Failing kFailing[] = {
    {"logtwo", machfunc_c_logtwo, {0, 0}, 0},       {"logten", machfunc_c_logten, {0, 0}, 0},
    {"sin", machfunc_c_sin, {1, 800}, kFin},        {"cos", machfunc_c_cos, {1, 800}, kFin},
    {"tan", machfunc_c_tan, {1e-310, 0}, kTiny},    {"sinh", machfunc_c_sinh, {800, 1}, kFin},
    {"cosh", machfunc_c_cosh, {800, 1}, kFin},      {"tanh", machfunc_c_tanh, {0, 1e-310}, kTiny},
    {"asin", machfunc_c_asin, {1e-310, 1e-310}, kTiny},
    {"acos", machfunc_c_acos, {1e-310, 1e-310}, kTiny},
    {"atan", machfunc_c_atan, {0, 1}, 0},
    {"asinh", machfunc_c_asinh, {1e-310, 1e-310}, kTiny},
    {"acosh", machfunc_c_acosh, {1e-310, 1e-310}, kTiny},
    {"atanh", machfunc_c_atanh, {1, 0}, 0},
    {"sinc", machfunc_c_sinc, {1, 800}, kFin},
    {"fibonacci", machfunc_c_fibonacci, {2000, 0}, kFin},
    {"lucasl", machfunc_c_lucasl, {2000, 0}, kFin},
    {"csc", mf::c_csc, {0, 0}, kFin},               {"sec", mf::c_sec, {1, 800}, kFin},
    {"cot", mf::c_cot, {0, 0}, kFin},               {"csch", mf::c_csch, {0, 0}, kFin},
    {"sech", mf::c_sech, {800, 1}, kFin},           {"coth", mf::c_coth, {0, 0}, kFin},
    {"acsc", mf::c_acsc, {0, 0}, kFin},             {"asec", mf::c_asec, {0, 0}, kFin},
    {"acot", mf::c_acot, {0, 0}, kFin},             {"acsch", mf::c_acsch, {0, 0}, kFin},
    {"asech", mf::c_asech, {0, 0}, kFin},           {"acoth", mf::c_acoth, {0, 0}, kFin},
};

// Five elements, the third fails: 3 comes back, 1 and 2 are written, 3 to 5
// keep their old values; unit strides and strides (2, 3).
TEST(ComplexUnaryContract, ThirdOfFiveFails) {
  const mcomplex good = {0.3, 0.4};
  for (const Failing &f : kFailing) {
    mcomplex expected;
    // Computed once by a single-element call, this serves as the expected result for both stride
    // layouts and confirms that the good operand is accepted under the row's flags.
    ASSERT_EQ(f.fn(&expected, &good, 1, kUnit, f.flags), 0) << f.name;
    for (const mint so : {1, 2}) {
      // Unequal strides expose a kernel that mixes them up. With (2, 3) the bad value is at in[6];
      // reading the operand with stride 2 would meet it as the fourth element and return 4, not 3.
      // The furthest slots used are in[12] and out[8], within the arrays of 15.
      const mint si = so == 1 ? 1 : 3;
      mcomplex in[15], out[15];
      for (mcomplex &z : in) z = good;
      for (mcomplex &z : out) z = kSentinel;
      in[2 * si] = f.bad;
      const mint strides[2] = {so, si};
      // The return value is a 1-based element position, independent of strides: index 2 is
      // reported as 3, not as the array offset.
      ASSERT_EQ(f.fn(out, in, 5, strides, f.flags), 3) << f.name;
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(out[k * so].re, expected.re) << f.name;
        EXPECT_EQ(out[k * so].im, expected.im) << f.name;
      }
      // The failing element itself is included, so a kernel may not leave a partial result in the
      // slot it rejects.
      for (int k = 2; k < 5; ++k) {
        EXPECT_EQ(out[k * so].re, kSentinel.re) << f.name;
        EXPECT_EQ(out[k * so].im, kSentinel.im) << f.name;
      }
    }
  }
}

TEST(ComplexUnaryContract, CountZeroOrNegativeWritesNothing) {
  // 1 is a pole of atanh that fails even with flags 0, so returning 0 shows the operand was not
  // evaluated.
  const mcomplex z = {1, 0};
  mcomplex out = kSentinel;
  const mint n = 3;
  EXPECT_EQ(machfunc_c_atanh(&out, &z, 0, kUnit, 0), 0);
  EXPECT_EQ(machfunc_c_atanh(&out, &z, -1, kUnit, 0), 0);
  EXPECT_EQ(machfunc_c_root(&out, &z, &n, 0, kUnit, 0), 0);
  // The strides pointer is null here, so the count has to be tested before the strides are read.
  EXPECT_EQ(machfunc_c_root(&out, &z, &n, -5, nullptr, 0), 0);
  EXPECT_EQ(out.re, kSentinel.re);
}

// ---- n-th root --------------------------------------------------------------

TEST(ComplexRoot, SpecialExponentsUseTheirKernels) {
  // The operands include a point on the negative real axis and one on the imaginary axis, so a
  // shortcut that took a different branch from the dedicated kernel would show.
  const mcomplex z[4] = {{3, 4}, {-4, 0}, {0, 2}, {1e-3, -7}};
  struct Same {
    mint n;
    MachUnaryFn fn;
  };
  const Same same[] = {{2, machfunc_c_sqrt}, {-2, machfunc_c_invsqrt}, {-1, machfunc_c_recip}};
  for (const Same &s : same) {
    mcomplex a[4], b[4];
    ASSERT_EQ(machfunc_c_root(a, z, &s.n, 4, kUnit, kBoth), 0);
    ASSERT_EQ(s.fn(b, z, 4, kUnit, kBoth), 0);
    // Comparing bytes requires the same rounding and the same signs of zero as the dedicated
    // kernel. A general power route that is merely accurate would not be enough, so these
    // exponents must keep taking the dedicated path.
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << s.n;
  }
  const mint one = 1;
  mcomplex copy[4];
  ASSERT_EQ(machfunc_c_root(copy, z, &one, 4, kUnit, kBoth), 0);
  // Exponent 1 must hand back the operand's bits unchanged, with no trip through a logarithm that
  // could round them.
  EXPECT_EQ(std::memcmp(copy, z, sizeof z), 0);
}

TEST(ComplexRoot, GeneralExponentIsPrincipalRoot) {
  // The exponent is passed by address, and a negative one means the reciprocal of the root: -5
  // stands for z^(-1/5), which the loop below compares with pow(z, -0.2).
  const mint three = 3, five = -5;
  const mcomplex eight = {8, 0};
  mcomplex r;
  ASSERT_EQ(machfunc_c_root(&r, &eight, &three, 1, kUnit, kBoth), 0);
  // The allowed difference is 8e-16, which at 2 admits the next double above but not the one after
  // it. The imaginary part must be exactly 0 for this positive real operand.
  EXPECT_NEAR(r.re, 2.0, 4e-16 * 2);
  EXPECT_EQ(r.im, 0.0);
  std::mt19937_64 gen(5);
  // Both signs are drawn, so operands fall in all four quadrants. The principal cube root divides
  // an angle within ±pi by 3, so results lie within 60 degrees of the positive real axis.
  std::uniform_real_distribution<double> part(-4.0, 4.0);
  for (int i = 0; i < 200; ++i) {
    const cd z(part(gen), part(gen));
    cd a, b;
    ASSERT_EQ(machfunc_c_root(&a, &z, &three, 1, kUnit, kBoth), 0);
    ASSERT_EQ(machfunc_c_root(&b, &z, &five, 1, kUnit, kBoth), 0);
    EXPECT_LE(relErr(a, std::pow(z, 1.0 / 3.0)), 1e-12) << z;
    EXPECT_LE(relErr(b, std::pow(z, -0.2)), 1e-12) << z;
  }
}

TEST(ComplexRoot, FailureContractAndStrides) {
  const mint m2 = -2;
  // Three elements with strides (2, 3) use in[0], in[3], in[6] and out[0], out[2], out[4].
  mcomplex in[9], out[6];
  for (mcomplex &z : in) z = mcomplex{4, 0};
  for (mcomplex &z : out) z = kSentinel;
  in[6] = mcomplex{0, 0};  // the third element with operand stride 3
  const mint s[2] = {2, 3};
  ASSERT_EQ(machfunc_c_root(out, in, &m2, 3, s, kFin), 3);
  // 1/sqrt(4) = 0.5 for the two elements before the failure. Below, out[1] lies in a stride gap
  // and out[4] belongs to the failing element; both must keep the sentinel.
  EXPECT_EQ(out[0].re, 0.5);
  EXPECT_EQ(out[2].re, 0.5);
  EXPECT_EQ(out[1].re, kSentinel.re);
  EXPECT_EQ(out[4].re, kSentinel.re);
}

// ---- the dispatch table's complex column ------------------------------------

TEST(ComplexUnaryTable, ColumnHoldsTheFamily) {
  // Addresses are compared directly, which works because these kernels take the flag word
  // themselves and need no wrapper. The table must hold these very functions, not equivalents.
  const struct {
    int code;
    MachUnaryFn fn;
  } entries[] = {
      {MF_SIN, machfunc_c_sin},     {MF_COS, machfunc_c_cos},       {MF_TAN, machfunc_c_tan},
      {MF_CSC, mf::c_csc},          {MF_SEC, mf::c_sec},            {MF_COT, mf::c_cot},
      {MF_SINH, machfunc_c_sinh},   {MF_COSH, machfunc_c_cosh},     {MF_TANH, machfunc_c_tanh},
      {MF_CSCH, mf::c_csch},        {MF_SECH, mf::c_sech},          {MF_COTH, mf::c_coth},
      {MF_ASIN, machfunc_c_asin},   {MF_ACOS, machfunc_c_acos},     {MF_ATAN, machfunc_c_atan},
      {MF_ACSC, mf::c_acsc},        {MF_ASEC, mf::c_asec},          {MF_ACOT, mf::c_acot},
      {MF_ASINH, machfunc_c_asinh}, {MF_ACOSH, machfunc_c_acosh},   {MF_ATANH, machfunc_c_atanh},
      {MF_ACSCH, mf::c_acsch},      {MF_ASECH, mf::c_asech},        {MF_ACOTH, mf::c_acoth},
      {MF_LOGTWO, machfunc_c_logtwo}, {MF_LOGTEN, machfunc_c_logten},
      {MF_SINC, machfunc_c_sinc},   {MF_FIBONACCI, machfunc_c_fibonacci},
      {MF_LUCASL, machfunc_c_lucasl},
  };
  for (const auto &e : entries)
    EXPECT_EQ(machfunsarray_1[e.code][TALVEX_TYPE_COMPLEX - 2], e.fn) << e.code;
  // Codes 0, 4, 8 and so on up to 32 have no complex kernel, and a null entry marks that. Code
  // that looks up a kernel has to test for null before calling it, and adding a complex kernel at
  // one of these codes means changing this loop.
  for (int code = 0; code <= 32; code += 4)
    EXPECT_EQ(machfunsarray_1[code][TALVEX_TYPE_COMPLEX - 2], nullptr) << code;
}

}  // namespace
