// Real unary kernels: edge cases with their domain failures and checks, a
// differential check of every kernel against <cmath> on random arguments in
// its domain, and the vector contract (failure position, untouched tail,
// strides, broadcast, in-place operation) for each family.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"

namespace {

namespace mf = talvex::mf;

// Runs the real unary kernels through one shared call shape: output, input, count, a pair of
// strides and check flags. A kernel returns 0, or the position from 1 of the first element that
// fails, and must write nothing at or after that position. Tables of cases drive three
// parameterized groups: single edge values, random arguments against the standard library, and one
// bad element placed in longer vectors. The remaining tests cover empty input, in-place calls, the
// base-2 logarithm helper and the dispatch table. Results are mostly compared bit for bit, with a
// tolerance in ulps where a kernel may differ from its reference.
constexpr double kUntouched = -12345.678;
// The output stride comes first and the input stride second.
constexpr mint kUnit[2] = {1, 1};
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The double nearest to pi, not pi itself, so its sine is about 1.2e-16 rather than 0.
constexpr double kPi = 3.141592653589793;
// Refuses subnormal results as well as those that vanish: exp(-720) is about 2e-313, below the
// smallest normal double of 2.2e-308. A square of exactly 0 passes when the argument is 0, but not
// when 1e-200 underflowed to it.
constexpr unsigned kUnder = MF_CHECK_UNDERFLOW;
// In kernels that apply it, refuses NaN as well as infinity, as tan of infinity shows. Negation,
// copying and absolute value let an infinity through even with the flag set.
constexpr unsigned kOver = MF_CHECK_OVERFLOW;

// Tells 0.0 from -0.0, which == does not. It can also tell two NaNs apart by their bits, so
// callers that accept any NaN test for it separately.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Measures the error in units of the gap just above |want|. For want = 1 the gap is about 2.2e-16,
// so a result of 1 + 4.4e-16 is 2 ulps away.
double ulpDistance(double got, double want) {
  // Must come first: equal infinities would otherwise be subtracted from each other and give NaN.
  if (got == want) return 0;
  // Two NaNs agree; a NaN on one side only yields a distance larger than any tolerance in the
  // tables.
  if (std::isnan(got) || std::isnan(want)) return std::isnan(got) && std::isnan(want) ? 0 : 1e300;
  const double u = std::nextafter(std::fabs(want), kInf) - std::fabs(want);
  return std::fabs(got - want) / u;
}

// ---- edge cases ---------------------------------------------------------------

struct EdgeCase {
  const char *name;
  MachUnaryFn fn;
  double x;
  unsigned flags;
  // With a single element this is either 0 or 1, the position of that element.
  mint rc;
  double out;     // expected result when rc is 0
  double ulps;    // 0: the very bits; otherwise a tolerance in ulps
};

// GoogleTest finds this overload by the type of its argument and uses it to describe a failing
// case, so it has to stay in the namespace of EdgeCase.
void PrintTo(const EdgeCase &c, std::ostream *os) {
  *os << c.name << "(" << c.x << ") flags " << c.flags;
}

// Where rc is 1, the last two columns are not read. Domain failures such as log(-1) occur with
// flags 0, so they do not depend on the checks, whereas exp(800) fails only under kOver and
// otherwise stores infinity. A check can also refuse a finite result: erf(30) is 1 but fails under
// kOver, while erf(26) passes. With a tolerance of 0 the sign of a zero matters, as in the rows
// for sqrt, minus and abs.
const EdgeCase kEdges[] = {
    {"exp", machfunc_d_exp, 800, kOver, 1, 0, 0},
    {"exp", machfunc_d_exp, 800, 0, 0, kInf, 0},
    {"exp", machfunc_d_exp, -800, kUnder, 1, 0, 0},
    {"exp", machfunc_d_exp, -800, 0, 0, 0, 0},
    {"exp", machfunc_d_exp, -720, kUnder, 1, 0, 0},  // subnormal result
    {"exp", machfunc_d_exp, -720, kOver, 0, std::exp(-720.0), 0},
    {"log", machfunc_d_log, 0, 0, 1, 0, 0},
    {"log", machfunc_d_log, -1, 0, 1, 0, 0},
    {"log", machfunc_d_log, std::exp(1.0), 0, 0, 1, 1},
    {"logtwo", machfunc_d_logtwo, 8, 0, 0, 3, 0},
    {"logtwo", machfunc_d_logtwo, 0.1, 0, 0, -3.321928094887362, 0},
    {"logtwo", machfunc_d_logtwo, 0x1p-1074, 0, 0, -1074, 0},
    {"logtwo", machfunc_d_logtwo, 0, 0, 1, 0, 0},
    {"logten", machfunc_d_logten, 1000, 0, 0, 3, 0},
    {"logten", machfunc_d_logten, -0.0, 0, 1, 0, 0},
    {"tan", machfunc_d_tan, kInf, kOver, 1, 0, 0},
    {"tan", machfunc_d_tan, kInf, 0, 0, kNaN, 0},
    {"csc", mf::d_csc, 0, kOver, 1, 0, 0},
    {"csc", mf::d_csc, 0, 0, 0, kInf, 0},
    {"csc", mf::d_csc, kPi / 2, 3, 0, 1, 0},
    {"sec", mf::d_sec, 0, 3, 0, 1, 0},
    {"cot", mf::d_cot, 0, kOver, 1, 0, 0},
    {"cosh", machfunc_d_cosh, 1000, kOver, 1, 0, 0},
    {"cosh", machfunc_d_cosh, 1000, 0, 0, kInf, 0},
    {"sech", mf::d_sech, 1000, kUnder, 1, 0, 0},  // 1/inf is 0: no exemption
    {"sech", mf::d_sech, 1000, 0, 0, 0, 0},
    {"coth", mf::d_coth, 0, kOver, 1, 0, 0},
    {"csch", mf::d_csch, 1, 3, 0, 1 / std::sinh(1.0), 0},
    {"asin", machfunc_d_asin, 1.0000001, 0, 1, 0, 0},
    {"asin", machfunc_d_asin, -1, 0, 0, -kPi / 2, 0},
    {"acos", machfunc_d_acos, -1.5, 0, 1, 0, 0},
    {"acsc", mf::d_acsc, 0.5, 0, 1, 0, 0},
    {"acsc", mf::d_acsc, 2, 3, 0, std::asin(0.5), 0},
    {"acsc", mf::d_acsc, 0, 0, 1, 0, 0},
    {"acsc", mf::d_acsc, kInf, kUnder, 1, 0, 0},  // 1/x = 0 is tiny
    {"acsc", mf::d_acsc, kInf, 0, 0, 0, 0},
    {"asec", mf::d_asec, -0.9, 0, 1, 0, 0},
    {"asec", mf::d_asec, -2, 0, 0, std::acos(-0.5), 0},
    {"acot", mf::d_acot, 0, 3, 0, 1.5707963267948966, 0},
    {"acot", mf::d_acot, -0.0, 3, 0, 1.5707963267948966, 0},
    {"acot", mf::d_acot, 1e308, kUnder, 1, 0, 0},
    {"acot", mf::d_acot, -1, 3, 0, -kPi / 4, 0},
    {"asinh", machfunc_d_asinh, 1e300, 0, 0, 691.4686750787736, 0},
    {"asinh", machfunc_d_asinh, -1e300, 0, 0, -691.4686750787736, 0},
    {"asinh", machfunc_d_asinh, 0, 0, 0, 0, 0},
    {"acosh", machfunc_d_acosh, 0.99, 0, 1, 0, 0},
    {"acosh", machfunc_d_acosh, 1, 0, 0, 0, 0},
    {"acosh", machfunc_d_acosh, kNaN, 0, 0, kNaN, 0},  // not below 1: passes as NaN
    {"atanh", machfunc_d_atanh, 1, 0, 1, 0, 0},
    {"atanh", machfunc_d_atanh, -1, 0, 1, 0, 0},
    {"atanh", machfunc_d_atanh, 0.5, 0, 0, 0.5493061443340549, 2},
    {"acsch", mf::d_acsch, 0, kOver, 1, 0, 0},
    {"acsch", mf::d_acsch, 0, 0, 0, kInf, 0},
    {"acsch", mf::d_acsch, kInf, kUnder, 1, 0, 0},
    {"acsch", mf::d_acsch, 2, 3, 0, std::asinh(0.5), 2},
    {"asech", mf::d_asech, 0, 0, 1, 0, 0},
    {"asech", mf::d_asech, 1.5, 0, 1, 0, 0},
    {"asech", mf::d_asech, 1, 0, 0, 0, 0},
    {"asech", mf::d_asech, 0.5, 0, 0, std::acosh(2.0), 2},
    {"acoth", mf::d_acoth, 1, 0, 1, 0, 0},
    {"acoth", mf::d_acoth, -0.5, 0, 1, 0, 0},
    {"acoth", mf::d_acoth, 2, 0, 0, 0.5493061443340549, 2},
    {"acoth", mf::d_acoth, -2, 0, 0, -0.5493061443340549, 2},
    {"acoth", mf::d_acoth, kInf, kUnder, 1, 0, 0},
    {"sqrt", machfunc_d_sqrt, -0.0, 0, 0, -0.0, 0},
    {"sqrt", machfunc_d_sqrt, -1e-300, 0, 1, 0, 0},
    {"sqrt", machfunc_d_sqrt, 2, 0, 0, std::sqrt(2.0), 0},
    {"invsqrt", machfunc_d_invsqrt, 0, 0, 1, 0, 0},
    {"invsqrt", machfunc_d_invsqrt, -4, 0, 1, 0, 0},
    {"invsqrt", machfunc_d_invsqrt, 4, 0, 0, 0.5, 0},
    {"square", machfunc_d_square, 0, 3, 0, 0, 0},
    {"square", machfunc_d_square, 1e-200, kUnder, 1, 0, 0},  // underflows to 0: not exempt
    {"square", machfunc_d_square, 1e-200, 0, 0, 0, 0},
    {"square", machfunc_d_square, 1e200, kOver, 1, 0, 0},
    {"square", machfunc_d_square, -3, 3, 0, 9, 0},
    {"recip", machfunc_d_recip, 0, 0, 0, kInf, 0},
    {"recip", machfunc_d_recip, 0, kOver, 1, 0, 0},
    {"recip", machfunc_d_recip, 1e308, kUnder, 1, 0, 0},
    {"recip", machfunc_d_recip, -4, 3, 0, -0.25, 0},
    {"sinc", machfunc_d_sinc, 0, 3, 0, 1, 0},
    {"sinc", machfunc_d_sinc, kPi, 0, 0, std::sin(kPi) / kPi, 0},
    {"sinc", machfunc_d_sinc, 1e308, kUnder, 1, 0, 0},
    {"haversine", machfunc_d_haversine, 0, 3, 0, 0, 0},
    {"haversine", machfunc_d_haversine, kPi, 0, 0, 1, 0},
    {"haversine", machfunc_d_haversine, 1e-160, kUnder, 1, 0, 0},
    {"inversehaversine", machfunc_d_inversehaversine, 1, 0, 0, kPi, 0},
    {"inversehaversine", machfunc_d_inversehaversine, 0, 0, 0, 0, 0},
    {"inversehaversine", machfunc_d_inversehaversine, 1.5, 0, 1, 0, 0},
    {"inversehaversine", machfunc_d_inversehaversine, -0.1, 0, 1, 0, 0},
    {"gudermannian", machfunc_d_gudermannian, 0, 3, 0, 0, 0},
    {"gudermannian", machfunc_d_gudermannian, kNaN, kOver, 1, 0, 0},
    {"gudermannian", machfunc_d_gudermannian, 1, 0, 0, 2 * std::atan(std::tanh(0.5)), 0},
    {"inversegudermannian", machfunc_d_inversegudermannian, 1.6, 0, 1, 0, 0},
    {"inversegudermannian", machfunc_d_inversegudermannian, 1, 0, 0, 1.226191170883517, 2},
    {"inversegudermannian", machfunc_d_inversegudermannian, 0, 0, 0, 0, 0},
    {"minus", machfunc_d_minus, 0, 3, 0, -0.0, 0},
    {"minus", machfunc_d_minus, kInf, 3, 0, -kInf, 0},
    {"set", machfunc_d_set, -0.0, 3, 0, -0.0, 0},
    {"abs", mf::d_abs, -0.0, 3, 0, 0, 0},
    {"abs", mf::d_abs, -kInf, 3, 0, kInf, 0},
    {"arg", mf::d_arg, -0.0, 0, 0, 0, 0},
    {"arg", mf::d_arg, -2, 0, 0, kPi, 0},
    {"arg", mf::d_arg, 5, 0, 0, 0, 0},
    {"fracpart", machfunc_d_fracpart, -3.75, 0, 0, -0.75, 0},
    {"fracpart", machfunc_d_fracpart, -2.25, 0, 0, -0.25, 0},
    {"fracpart", machfunc_d_fracpart, 1e300, 0, 0, 0, 0},
    {"mod1", machfunc_d_mod1, -3.75, 0, 0, 0.25, 0},
    {"mod1", machfunc_d_mod1, -2.25, 0, 0, 0.75, 0},
    {"mod1", machfunc_d_mod1, 5.5, 0, 0, 0.5, 0},
    // -1e-20 - floor(-1e-20) rounds to 1; the result stays below 1.
    {"mod1", machfunc_d_mod1, -1e-20, 0, 0, 0x1.fffffffffffffp-1, 0},
    {"mod1", machfunc_d_mod1, -0.0, 0, 0, 0, 0},
    {"fracpart", machfunc_d_fracpart, -1e-20, 0, 0, -1e-20, 0},
    {"fibonacci", machfunc_d_fibonacci, 10, 0, 0, 55, 8},
    {"fibonacci", machfunc_d_fibonacci, 0.5, 0, 0, 0.5688644810057831, 4},
    {"fibonacci", machfunc_d_fibonacci, -4, 0, 0, -3, 8},
    {"fibonacci", machfunc_d_fibonacci, 2000, kOver, 1, 0, 0},
    {"lucasl", machfunc_d_lucasl, 10, 0, 0, 123, 8},
    {"lucasl", machfunc_d_lucasl, -3, 0, 0, -4, 8},
    {"lucasl", machfunc_d_lucasl, 2000, kOver, 1, 0, 0},
    {"erf", machfunc_d_erf, 0, 3, 0, 0, 0},
    {"erf", machfunc_d_erf, 0.5, 3, 0, 0.5204998778130465, 1},
    {"erf", machfunc_d_erf, -0.5, 3, 0, -0.5204998778130465, 1},
    {"erf", machfunc_d_erf, 30, 0, 0, 1, 0},
    {"erf", machfunc_d_erf, 30, kOver, 1, 0, 0},
    {"erf", machfunc_d_erf, -30, kOver, 1, 0, 0},
    {"erf", machfunc_d_erf, 26, kOver, 0, 1, 0},
    {"erfc", machfunc_d_erfc, -1.9, 3, 0, 1.9927904292352574, 1},
    {"erfc", machfunc_d_erfc, 30, 0, 0, 0, 0},
    {"erfc", machfunc_d_erfc, 30, kOver, 1, 0, 0},
    {"erfc", machfunc_d_erfc, -30, 0, 0, 2, 0},
    {"erfc", machfunc_d_erfc, 0, 3, 0, 1, 0},
    {"erfc", machfunc_d_erfc, 26, kUnder, 0, std::erfc(26.0), 600},
};

// Needs no state of its own; the parameter carries the whole case.
class RealEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(RealEdges, OneElement) {
  const EdgeCase &c = GetParam();
  double out = kUntouched;
  ASSERT_EQ(c.fn(&out, &c.x, 1, kUnit, c.flags), c.rc);
  // A failed element must leave the output as it was. The early return keeps the unused expected
  // value out of the comparison below.
  if (c.rc != 0) {
    EXPECT_TRUE(sameBits(out, kUntouched)) << out;
    return;
  }
  // An infinite or NaN expectation has no finite ulp to measure with, so it takes the exact branch
  // whatever its tolerance says.
  if (c.ulps == 0 || std::isnan(c.out) || std::isinf(c.out))
    EXPECT_TRUE(sameBits(out, c.out) || (std::isnan(out) && std::isnan(c.out)))
        << out << " want " << c.out;
  else
    EXPECT_LE(ulpDistance(out, c.out), c.ulps) << out << " want " << c.out;
}

INSTANTIATE_TEST_SUITE_P(Edges, RealEdges, ::testing::ValuesIn(kEdges));

// ---- differential against <cmath> ----------------------------------------------

struct Reference {
  // Also becomes part of the generated test name, so it must be unique in the table and consist of
  // letters, digits or underscores.
  const char *name;
  MachUnaryFn fn;
  std::function<double(double)> ref;
  // The ends are tested too, so both must lie inside the domain of the kernel. They also decide
  // whether arguments are drawn on a linear or a logarithmic scale.
  double lo, hi;  // random arguments come from [lo, hi]
  double ulps;    // 0: the same bits as the reference
};

// Kernels that call the library compute the same bits as the reference; the
// runtime's own approximations are compared within the error they have by
// construction (measured per region in the own-math test).
const Reference kReferences[] = {
    {"exp", machfunc_d_exp, [](double x) { return std::exp(x); }, -700, 700, 0},
    {"log", machfunc_d_log, [](double x) { return std::log(x); }, 1e-300, 1e300, 0},
    {"logtwo", machfunc_d_logtwo, [](double x) { return std::log2(x); }, 1e-30, 1e30, 2},
    {"logten", machfunc_d_logten, [](double x) { return std::log10(x); }, 1e-300, 1e300, 0},
    {"sin", machfunc_d_sin, [](double x) { return std::sin(x); }, -100, 100, 0},
    {"cos", machfunc_d_cos, [](double x) { return std::cos(x); }, -100, 100, 0},
    {"tan", machfunc_d_tan, [](double x) { return std::tan(x); }, -100, 100, 0},
    {"csc", mf::d_csc, [](double x) { return 1 / std::sin(x); }, -100, 100, 0},
    {"sec", mf::d_sec, [](double x) { return 1 / std::cos(x); }, -100, 100, 0},
    {"cot", mf::d_cot, [](double x) { return 1 / std::tan(x); }, -100, 100, 0},
    {"sinh", machfunc_d_sinh, [](double x) { return std::sinh(x); }, -700, 700, 0},
    {"cosh", machfunc_d_cosh, [](double x) { return std::cosh(x); }, -700, 700, 0},
    {"tanh", machfunc_d_tanh, [](double x) { return std::tanh(x); }, -30, 30, 0},
    {"csch", mf::d_csch, [](double x) { return 1 / std::sinh(x); }, -700, 700, 0},
    {"sech", mf::d_sech, [](double x) { return 1 / std::cosh(x); }, -700, 700, 0},
    {"coth", mf::d_coth, [](double x) { return 1 / std::tanh(x); }, -30, 30, 0},
    {"asin", machfunc_d_asin, [](double x) { return std::asin(x); }, -1, 1, 0},
    {"acos", machfunc_d_acos, [](double x) { return std::acos(x); }, -1, 1, 0},
    {"atan", machfunc_d_atan, [](double x) { return std::atan(x); }, -1e6, 1e6, 0},
    {"acsc", mf::d_acsc, [](double x) { return std::asin(1 / x); }, 1, 1e6, 0},
    {"asec", mf::d_asec, [](double x) { return std::acos(1 / x); }, 1, 1e6, 0},
    {"acot", mf::d_acot, [](double x) { return std::atan(1 / x); }, -1e6, 1e6, 0},
    {"asinh", machfunc_d_asinh, [](double x) { return std::asinh(x); }, -1e6, 1e6, 20},
    {"acosh", machfunc_d_acosh, [](double x) { return std::acosh(x); }, 1, 1e6, 4},
    {"atanh", machfunc_d_atanh, [](double x) { return std::atanh(x); }, -0.999, 0.999, 10},
    {"acsch", mf::d_acsch, [](double x) { return std::asinh(1 / x); }, -1e3, 1e3, 20},
    {"asech", mf::d_asech, [](double x) { return std::acosh(1 / x); }, 1e-6, 1, 4},
    {"acoth", mf::d_acoth, [](double x) { return std::atanh(1 / x); }, 1.001, 1e6, 10},
    {"sqrt", machfunc_d_sqrt, [](double x) { return std::sqrt(x); }, 0, 1e300, 0},
    {"invsqrt", machfunc_d_invsqrt, [](double x) { return 1 / std::sqrt(x); }, 1e-300, 1e300, 0},
    {"square", machfunc_d_square, [](double x) { return x * x; }, -1e150, 1e150, 0},
    {"recip", machfunc_d_recip, [](double x) { return 1 / x; }, -1e300, 1e300, 0},
    {"sinc", machfunc_d_sinc, [](double x) { return std::sin(x) / x; }, -50, 50, 0},
    {"haversine", machfunc_d_haversine,
     [](double x) { return std::sin(x / 2) * std::sin(x / 2); }, -50, 50, 0},
    {"inversehaversine", machfunc_d_inversehaversine,
     [](double x) { return 2 * std::asin(std::sqrt(x)); }, 0, 1, 0},
    {"gudermannian", machfunc_d_gudermannian,
     [](double x) { return 2 * std::atan(std::tanh(x / 2)); }, -40, 40, 0},
    {"inversegudermannian", machfunc_d_inversegudermannian,
     [](double x) { return 2 * std::atanh(std::tan(x / 2)); }, -1.57, 1.57, 10},
    {"erf", machfunc_d_erf, [](double x) { return std::erf(x); }, -6, 6, 6},
    {"erfc", machfunc_d_erfc, [](double x) { return std::erfc(x); }, -2, 2, 10},
    {"fracpart", machfunc_d_fracpart, [](double x) { return x - std::trunc(x); }, -1e6, 1e6, 0},
    {"mod1", machfunc_d_mod1, [](double x) { return x - std::floor(x); }, -1e6, 1e6, 0},
    {"minus", machfunc_d_minus, [](double x) { return -x; }, -1e300, 1e300, 0},
    {"set", machfunc_d_set, [](double x) { return x; }, -1e300, 1e300, 0},
    {"abs", mf::d_abs, [](double x) { return std::fabs(x); }, -1e300, 1e300, 0},
};

// One instance per kernel, with the kernel and its reference in the parameter.
class RealDifferential : public ::testing::TestWithParam<Reference> {};

void PrintTo(const Reference &r, std::ostream *os) { *os << r.name; }

// Returns 402 arguments: 400 random ones followed by the two ends of the interval.
std::vector<double> arguments(const Reference &r, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::vector<double> xs;
  // A linear draw from 1e-300 to 1e300 would almost never yield a small number, so wide positive
  // intervals are drawn by exponent. The ratio must exceed 1e6: acosh, from 1 to exactly 1e6,
  // stays linear, and so does sqrt because its lower end is 0.
  const bool logScale = r.lo > 0 && r.hi / r.lo > 1e6;
  std::uniform_real_distribution<double> lin(r.lo, r.hi);
  std::uniform_real_distribution<double> lg(std::log(r.lo > 0 ? r.lo : 1), std::log(r.hi));
  for (int i = 0; i < 400; ++i) {
    double x = logScale ? std::exp(lg(gen)) : lin(gen);
    // Going through log and exp can round to just outside the interval, where a kernel might
    // report a domain failure.
    if (x < r.lo) x = r.lo;
    if (x > r.hi) x = r.hi;
    xs.push_back(x);
  }
  // The ends are often edges of the domain, such as -1 and 1 for asin, which random draws would
  // hardly hit.
  xs.push_back(r.lo);
  xs.push_back(r.hi);
  return xs;
}

TEST_P(RealDifferential, RandomArgumentsOneByOneAndAsVector) {
  const Reference &r = GetParam();
  // The fixed seed gives the same arguments on each run of a build, so a failure can be repeated.
  const std::vector<double> xs = arguments(r, 20261222);
  std::vector<double> got(xs.size(), kUntouched);
  // The vector call takes the blocked path; flag word 0 so that IEEE
  // specials (sech of large arguments is 0, say) pass as the library has them.
  ASSERT_EQ(r.fn(got.data(), xs.data(), static_cast<mint>(xs.size()), kUnit, 0), 0);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double want = r.ref(xs[i]);
    double one = kUntouched;
    // The one-element path of compiled scalar code reads no stride.
    ASSERT_EQ(r.fn(&one, &xs[i], 1, nullptr, 0), 0) << xs[i];
    // The scalar and the vector path must agree to the last bit, even for kernels that are allowed
    // some ulps against the reference. A faster vector formula that rounds differently would fail
    // here.
    EXPECT_TRUE(sameBits(one, got[i]) || (std::isnan(one) && std::isnan(got[i]))) << xs[i];
    // Zero tolerance is for kernels expected to compute exactly what the reference expression
    // computes, so even a harmless rearrangement of the formula shows up. NaN is accepted for NaN
    // whatever its bits.
    if (r.ulps == 0)
      EXPECT_TRUE(sameBits(got[i], want) || (std::isnan(want) && std::isnan(got[i])))
          << r.name << "(" << xs[i] << ") = " << got[i] << " want " << want;
    else
      EXPECT_LE(ulpDistance(got[i], want), r.ulps)
          << r.name << "(" << xs[i] << ") = " << got[i] << " want " << want;
  }
}

// Naming by kernel works because each name occurs once here. The edge table repeats names and the
// failure table has spaces in them, so those two keep the default numbering.
INSTANTIATE_TEST_SUITE_P(AgainstLibrary, RealDifferential, ::testing::ValuesIn(kReferences),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the vector contract, one failing kernel per family ---------------------------

struct Failing {
  const char *name;
  MachUnaryFn fn;
  // Must succeed under the flags of its row; the tests assert this before relying on it or fill
  // whole vectors with it.
  double good;
  // Must fail under the same flags, so that the reported position is known in advance.
  double bad;
  unsigned flags;
};

// Rows with flags 0 fail by domain alone; the others need the check that is named. The square of
// 1e-170 would be 1e-340 and vanishes, and the reciprocal of 0 is infinite. The bad arguments of
// erf and erfc are refused although the functions themselves stay finite there.
const Failing kFailing[] = {
    {"exp finite", machfunc_d_exp, 1, 1000, kOver},
    {"exp tiny", machfunc_d_exp, 1, -1000, kUnder},
    {"log domain", machfunc_d_log, 2, -1, 0},
    {"asin domain", machfunc_d_asin, 0.5, 2, 0},
    {"acsc domain", mf::d_acsc, 2, 0.5, 0},
    {"acosh domain", machfunc_d_acosh, 2, 0.5, 0},
    {"atanh domain", machfunc_d_atanh, 0.5, 1, 0},
    {"acoth tiny", mf::d_acoth, 2, kInf, kUnder},
    {"sqrt domain", machfunc_d_sqrt, 2, -2, 0},
    {"recip finite", machfunc_d_recip, 2, 0, kOver},
    {"square tiny", machfunc_d_square, 2, 1e-170, kUnder},
    {"inversegudermannian domain", machfunc_d_inversegudermannian, 1, 2, 0},
    {"erf exponential", machfunc_d_erf, 1, 40, kOver},
    {"erfc exponential", machfunc_d_erfc, 1, -40, kOver},
    {"fibonacci finite", machfunc_d_fibonacci, 3, 5000, kOver},
};

// Each kernel in the table goes through all three tests of this fixture.
class RealFailure : public ::testing::TestWithParam<Failing> {};

void PrintTo(const Failing &f, std::ostream *os) { *os << f.name; }

TEST_P(RealFailure, FiveElementsThirdFails) {
  const Failing &f = GetParam();
  const double xs[5] = {f.good, f.good, f.bad, f.good, f.good};
  double out[5] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
  double want = kUntouched;
  // The expected bits come from a one-element call, so the test needs no reference function and
  // also ties the two paths together.
  ASSERT_EQ(f.fn(&want, &f.good, 1, kUnit, f.flags), 0);
  // The bad value is at index 2, which is position 3 counted from 1.
  EXPECT_EQ(f.fn(out, xs, 5, kUnit, f.flags), 3);
  EXPECT_TRUE(sameBits(out[0], want));
  EXPECT_TRUE(sameBits(out[1], want));
  // The failing slot itself stays unwritten as well, not just the ones after it.
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(sameBits(out[i], kUntouched)) << i;
}

TEST_P(RealFailure, FailureDeepInBlockedRun) {
  const Failing &f = GetParam();
  // The first element, both sides of a multiple of 256 and a place well inside the run. A kernel
  // that works in blocks must still stop exactly at the bad element instead of dropping or storing
  // a whole block.
  for (mint failAt : {1, 256, 257, 700}) {
    std::vector<double> xs(900, f.good);
    xs[static_cast<std::size_t>(failAt - 1)] = f.bad;
    std::vector<double> out(900, kUntouched);
    ASSERT_EQ(f.fn(out.data(), xs.data(), 900, kUnit, f.flags), failAt);
    for (mint i = 0; i < 900; ++i) {
      // For failAt = 257, indices 0 to 255 hold results and everything from 256 on still holds the
      // marker.
      const bool written = i < failAt - 1;
      ASSERT_EQ(sameBits(out[static_cast<std::size_t>(i)], kUntouched), !written) << i;
    }
  }
}

TEST_P(RealFailure, StridedAndBroadcast) {
  const Failing &f = GetParam();
  // Strides (2, 3): the bad operand is the fourth element.
  double xs[15];
  for (double &x : xs) x = f.good;
  // Index 9 is 3 * 3, the fourth element visited.
  xs[9] = f.bad;
  double out[10];
  for (double &o : out) o = kUntouched;
  const mint s[2] = {2, 3};
  EXPECT_EQ(f.fn(out, xs, 5, s, f.flags), 4);
  for (int i = 0; i < 10; ++i) {
    // Three elements succeed before the failure and land at 0, 2 and 4. The odd slots are gaps
    // that the kernel must not touch, even between good results.
    const bool written = i % 2 == 0 && i < 6;
    EXPECT_EQ(sameBits(out[i], kUntouched), !written) << i;
  }
  // A broadcast bad operand fails at once; a good one fills the vector.
  const mint b[2] = {1, 0};
  double o4[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  EXPECT_EQ(f.fn(o4, &f.bad, 4, b, f.flags), 1);
  EXPECT_TRUE(sameBits(o4[0], kUntouched));
  EXPECT_EQ(f.fn(o4, &f.good, 4, b, f.flags), 0);
  // Reuses the array from the failed call, so each slot has to be filled by the good one.
  for (double o : o4) EXPECT_FALSE(sameBits(o, kUntouched));
}

INSTANTIATE_TEST_SUITE_P(Families, RealFailure, ::testing::ValuesIn(kFailing));

TEST(RealContract, CountZeroOrNegativeWritesNothing) {
  // The logarithm of 1 is 0, so a stray write would differ from the marker.
  const double x = 1;
  double out = kUntouched;
  // An empty or negative count is a success, not an error, and must not read or write an element.
  EXPECT_EQ(machfunc_d_log(&out, &x, 0, kUnit, 3), 0);
  EXPECT_EQ(machfunc_d_log(&out, &x, -5, kUnit, 3), 0);
  EXPECT_TRUE(sameBits(out, kUntouched));
}

TEST(RealContract, InPlaceEqualsOutOfPlace) {
  std::mt19937_64 gen(5);
  // This interval lies inside the domain of all six kernels below, including atanh and asech, so
  // every call is expected to return 0.
  std::uniform_real_distribution<double> d(0.01, 0.99);
  std::vector<double> xs(1000);
  for (double &x : xs) x = d(gen);
  for (MachUnaryFn fn : {machfunc_d_exp, machfunc_d_atanh, machfunc_d_erf, machfunc_d_minus,
                         machfunc_d_sqrt, mf::d_asech}) {
    std::vector<double> expected(xs.size());
    ASSERT_EQ(fn(expected.data(), xs.data(), 1000, kUnit, 3), 0);
    // A fresh copy for each kernel, because the in-place call overwrites its arguments.
    std::vector<double> inPlace = xs;
    // Works only if a kernel has read its input before storing over it. A blocked kernel that
    // stored early and then read the same elements again would differ from the separate-output
    // run.
    ASSERT_EQ(fn(inPlace.data(), inPlace.data(), 1000, kUnit, 3), 0);
    EXPECT_EQ(std::memcmp(inPlace.data(), expected.data(), xs.size() * sizeof(double)), 0);
    // In place with a stride of 2 through the strided loop.
    std::vector<double> strided = xs;
    const mint s2[2] = {2, 2};
    // 500 elements at stride 2 cover the even indices 0 to 998. Comparing them with the contiguous
    // run also shows that both loops produce the same bits.
    ASSERT_EQ(fn(strided.data(), strided.data(), 500, s2, 3), 0);
    for (std::size_t i = 0; i < 1000; i += 2) EXPECT_TRUE(sameBits(strided[i], expected[i]));
  }
}

TEST(RealContract, LogTwoAbsExactForPowersOfTwo) {
  EXPECT_EQ(log2abs(-8), 3.0);
  // Zero is not an error for this helper, unlike for the logarithm kernels: it returns negative
  // infinity for either sign of zero.
  EXPECT_EQ(log2abs(0), -kInf);
  EXPECT_EQ(log2abs(-0.0), -kInf);
  EXPECT_EQ(log2abs(kInf), kInf);
  EXPECT_TRUE(std::isnan(log2abs(kNaN)));
  // Runs over every power of two a double can hold, 2098 of them, from the smallest subnormal to 2
  // to the 1023. Each logarithm is a whole number and must come out without rounding error, in the
  // subnormal range as well.
  for (int e = -1074; e <= 1023; ++e) ASSERT_EQ(log2abs(std::ldexp(1.0, e)), e) << e;
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> d(-700, 700);
  for (int i = 0; i < 500; ++i) {
    // Drawing the exponent spreads the arguments evenly over magnitudes from about 1e-304 to
    // 1e304.
    const double x = std::exp(d(gen));
    EXPECT_LE(ulpDistance(log2abs(x), std::log2(x)), 2) << x;
  }
}

TEST(RealContract, TableEntries) {
  // The second index of the table selects the operand type; this is the column for reals.
  constexpr int kReal = 1;
  // The kernels share one signature, so an entry in the wrong slot would still compile. Comparing
  // addresses is what catches it.
  EXPECT_EQ(machfunsarray_1[MF_EXP][kReal], machfunc_d_exp);
  EXPECT_EQ(machfunsarray_1[MF_CSC][kReal], mf::d_csc);
  EXPECT_EQ(machfunsarray_1[MF_ACOTH][kReal], mf::d_acoth);
  // For a real x the squared magnitude is just x * x, so both codes can use one kernel.
  EXPECT_EQ(machfunsarray_1[MF_ABSSQUARE][kReal], machfunc_d_square);
  EXPECT_EQ(machfunsarray_1[MF_SQUARE][kReal], machfunc_d_square);
  // Compares two entries with each other without naming the function, so replacing it in just one
  // of them fails.
  EXPECT_EQ(machfunsarray_1[MF_UNITSTEP][kReal], machfunsarray_1[MF_NONNEGATIVE][kReal]);
  // This code and the two below must share a single kernel in the real column.
  EXPECT_EQ(machfunsarray_1[MF_IM][kReal], mf::writeZero);
  EXPECT_EQ(machfunsarray_1[MF_EVENQ][kReal], mf::writeZero);
  EXPECT_EQ(machfunsarray_1[MF_ODDQ][kReal], mf::writeZero);
  EXPECT_EQ(machfunsarray_1[MF_ERF][kReal], machfunc_d_erf);
  EXPECT_EQ(machfunsarray_1[MF_ERFC][kReal], machfunc_d_erfc);
}

}  // namespace
