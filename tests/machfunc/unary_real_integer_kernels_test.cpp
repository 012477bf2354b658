// Small unary kernels on integers and reals (copy, magnitude, sign, the sign
// predicates, parity, nonzero, the zero kernel) and the Fibonacci and Lucas
// kernels: each against a naive reference on boundary values and random
// arguments, through the one-element, blocked and strided paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"

namespace {

namespace mf = talvex::mf;

// Outputs are filled with this before a call, so a slot still holding it was not written. Its
// decimal value, 1515870810, is not 0 or 1 and is neither a Fibonacci nor a Lucas number, so a
// predicate or sequence result cannot be mistaken for it.
constexpr mint kUntouched = 0x5A5A5A5A;
// Output stride first, then input stride, both counted in elements.
constexpr mint kUnit[2] = {1, 1};
constexpr mint kMin = INT32_MIN;
constexpr mint kMax = INT32_MAX;

// The hand-picked values come first because the strided check reads only the front of the list;
// random values from a fixed seed then fill it to 600, so a failing argument comes back on the
// next run.
std::vector<mint> integerArguments() {
  std::vector<mint> xs = {0, 1, -1, 2, -2, 3, -3, 46340, -46341, kMax, -kMax, kMin, kMax - 1};
  std::mt19937 gen(99);
  std::uniform_int_distribution<mint> d(kMin, kMax);
  while (xs.size() < 600) xs.push_back(d(gen));
  return xs;
}

// Besides ordinary values, the list holds both zeros, the smallest subnormals, both infinities and
// NaNs of either sign, where a test on the sign bit and an arithmetic comparison can give
// different answers.
std::vector<double> realArguments() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 5e-324, -5e-324, inf, -inf,
                            std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, 0.5};
  std::mt19937_64 gen(77);
  std::uniform_real_distribution<double> d(-10, 10);
  while (xs.size() < 600) xs.push_back(d(gen));
  return xs;
}

struct IntCase {
  const char *name;
  MachUnaryFn fn;
  // The 64-bit argument and result let the reference negate -2147483648 without overflow.
  std::function<std::int64_t(std::int64_t)> ref;  // exact; wrapped to 32 bits
};

void PrintTo(const IntCase &c, std::ostream *os) { *os << c.name; }

// The parity references compare the remainder with 0 because C++ gives it the sign of the
// dividend: -3 % 2 is -1, so a test against 1 would call -3 not odd.
const IntCase kIntCases[] = {
    {"set", machfunc_i_set, [](std::int64_t x) { return x; }},
    {"abs", mf::i_abs, [](std::int64_t x) { return x < 0 ? -x : x; }},  // |INT_MIN| wraps back
    {"sign", mf::i_sign, [](std::int64_t x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }},
    {"positive", mf::i_positive, [](std::int64_t x) { return x > 0; }},
    {"negative", mf::i_negative, [](std::int64_t x) { return x < 0; }},
    {"nonpositive", mf::i_nonpositive, [](std::int64_t x) { return x <= 0; }},
    {"nonnegative", mf::i_nonnegative, [](std::int64_t x) { return x >= 0; }},
    {"evenq", mf::i_evenq, [](std::int64_t x) { return x % 2 == 0; }},
    {"oddq", mf::i_oddq, [](std::int64_t x) { return x % 2 != 0; }},
    {"nonzero", mf::i_nonzero, [](std::int64_t x) { return x != 0; }},
};

class IntegerSmall : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntegerSmall, AgainstReferenceOnEveryPath) {
  const IntCase &c = GetParam();
  const std::vector<mint> xs = integerArguments();
  // Going through uint32_t reduces the exact answer modulo 2^32. For abs of -2147483648 the
  // reference gives 2147483648, which becomes 0x80000000 and reads back as -2147483648.
  const auto want = [&](mint x) { return static_cast<mint>(static_cast<std::uint32_t>(c.ref(x))); };
  for (mint x : xs) {
    mint out = kUntouched;
    ASSERT_EQ(c.fn(&out, &x, 1, nullptr, 7), 0);  // count 1 reads no stride
    ASSERT_EQ(out, want(x)) << x;
  }
  std::vector<mint> out(xs.size(), kUntouched);
  // The whole list goes through in one unit-stride call. The flag word is 0 here and 7 above, with
  // the same answers expected.
  ASSERT_EQ(c.fn(out.data(), xs.data(), static_cast<mint>(xs.size()), kUnit, 0), 0);
  for (std::size_t i = 0; i < xs.size(); ++i) ASSERT_EQ(out[i], want(xs[i])) << xs[i];
  // Strides (2, 3) over 7 elements; the gaps stay untouched.
  std::vector<mint> o2(14, kUntouched);
  const mint s[2] = {2, 3};
  // Output k goes to slot 2k and is computed from input 3k: slot 4 must hold the result for xs[6],
  // which is -3. The last read is xs[18].
  ASSERT_EQ(c.fn(o2.data(), xs.data(), 7, s, 0), 0);
  for (std::size_t i = 0; i < 14; ++i)
    EXPECT_EQ(o2[i], i % 2 == 0 ? want(xs[3 * (i / 2)]) : kUntouched) << i;
  // In place.
  std::vector<mint> inPlace = xs;
  // With output and input in the same array, each element must be read before its slot is
  // overwritten. The earlier out was already checked against the reference, so comparing with it
  // is enough.
  ASSERT_EQ(c.fn(inPlace.data(), inPlace.data(), static_cast<mint>(xs.size()), kUnit, 0), 0);
  EXPECT_EQ(inPlace, out);
}

// gtest needs unique test names made of letters, digits and underscores, so a new row's name must
// keep to that.
INSTANTIATE_TEST_SUITE_P(Kernels, IntegerSmall, ::testing::ValuesIn(kIntCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct RealPredicateCase {
  const char *name;
  MachUnaryFn fn;
  std::function<mint(double)> ref;
};

void PrintTo(const RealPredicateCase &c, std::ostream *os) { *os << c.name; }

// Ordered comparisons with NaN are false, so the four order predicates expect 0 for it, while x !=
// 0 is true and nonzero expects 1. The sign reference gives 1 for a NaN even when its sign bit is
// set.
const RealPredicateCase kRealPredicates[] = {
    // 0 only for a zero of either sign; NaN is not negative.
    {"sign", mf::d_sign, [](double x) { return x == 0 ? 0 : std::signbit(x) && !std::isnan(x) ? -1 : 1; }},
    {"positive", mf::d_positive, [](double x) { return x > 0 ? 1 : 0; }},
    {"negative", mf::d_negative, [](double x) { return x < 0 ? 1 : 0; }},
    {"nonpositive", mf::d_nonpositive, [](double x) { return x <= 0 ? 1 : 0; }},
    {"nonnegative", mf::d_nonnegative, [](double x) { return x >= 0 ? 1 : 0; }},
    {"nonzero", mf::d_nonzero, [](double x) { return x != 0 ? 1 : 0; }},
};

class RealSmall : public ::testing::TestWithParam<RealPredicateCase> {};

TEST_P(RealSmall, AgainstReference) {
  const RealPredicateCase &c = GetParam();
  const std::vector<double> xs = realArguments();
  for (double x : xs) {
    mint out = kUntouched;
    ASSERT_EQ(c.fn(&out, &x, 1, kUnit, 3), 0);
    ASSERT_EQ(out, c.ref(x)) << x;
  }
  std::vector<mint> out(xs.size(), kUntouched);
  ASSERT_EQ(c.fn(out.data(), xs.data(), static_cast<mint>(xs.size()), kUnit, 3), 0);
  for (std::size_t i = 0; i < xs.size(); ++i) ASSERT_EQ(out[i], c.ref(xs[i])) << xs[i];
}

INSTANTIATE_TEST_SUITE_P(Kernels, RealSmall, ::testing::ValuesIn(kRealPredicates),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SmallKernels, SignEdges) {
  // Negative zero compares equal to 0 although its sign bit is set, so a sign taken from that bit
  // alone would give -1 here.
  const double minusZero = -0.0;
  mint out = kUntouched;
  EXPECT_EQ(mf::d_sign(&out, &minusZero, 1, kUnit, 0), 0);
  EXPECT_EQ(out, 0);
  // Negative operands of both parities; each kernel must answer exactly 0 or 1, and the two
  // answers must be complementary.
  const mint evens[2] = {-4, -3};
  mint parity[2] = {kUntouched, kUntouched};
  EXPECT_EQ(mf::i_evenq(parity, evens, 2, kUnit, 0), 0);
  EXPECT_EQ(parity[0], 1);
  EXPECT_EQ(parity[1], 0);
  EXPECT_EQ(mf::i_oddq(parity, evens, 2, kUnit, 0), 0);
  EXPECT_EQ(parity[0], 0);
  EXPECT_EQ(parity[1], 1);
}

TEST(ZeroKernel, WritesZeroWithoutReadingTheOperand) {
  // A null operand shows that nothing is read.
  for (mint n : {1, 3, 300}) {
    // Twice n slots leave a gap after each written one at output stride 2, so a kernel that
    // ignored the stride would overwrite a gap.
    std::vector<mint> out(static_cast<std::size_t>(2 * n), kUntouched);
    const mint s[2] = {2, 1};
    ASSERT_EQ(mf::writeZero(out.data(), nullptr, n, s, 7), 0);
    for (std::size_t i = 0; i < out.size(); ++i)
      EXPECT_EQ(out[i], (n == 1 ? i == 0 : i % 2 == 0) ? 0 : kUntouched) << i;
  }
  mint out = kUntouched;
  // A zero or negative count is an empty run: it reports success and writes nothing.
  EXPECT_EQ(mf::writeZero(&out, nullptr, 0, kUnit, 0), 0);
  EXPECT_EQ(mf::writeZero(&out, nullptr, -2, kUnit, 0), 0);
  EXPECT_EQ(out, kUntouched);
}

// ---- Fibonacci and Lucas ---------------------------------------------------------

// Exact values by the recurrence, extended to negative indices by
// F(n-2) = F(n) - F(n-1) and L(n-2) = L(n) - L(n-1).
std::int64_t sequence(std::int64_t first, std::int64_t second, int n) {
  std::int64_t a = first, b = second;  // values at 0 and 1
  if (n >= 0) {
    for (int i = 0; i < n; ++i) {
      // c is computed once more than the result needs, so the sum reaches index n + 1. At n = 70,
      // the largest index used here, that still fits easily in 64 bits.
      const std::int64_t c = a + b;
      a = b;
      b = c;
    }
    return a;
  }
  // For the Fibonacci start (0, 1) and n = -4 the pair goes (1, 0), (-1, 1), (2, -1), (-3, 2), and
  // the answer is a = -3.
  for (int i = 0; i > n; --i) {  // step down: (a, b) at (i, i+1) -> (i-1, i)
    const std::int64_t prev = b - a;
    b = a;
    a = prev;
  }
  return a;
}

TEST(FibonacciLucas, TablesMatchTheRecurrence) {
  // The tables end where 32 bits do: F(47) = 2971215073 and L(45) = 2537720636 both exceed
  // 2147483647.
  for (int n = 0; n < 47; ++n) EXPECT_EQ(fibonacci_table[n], sequence(0, 1, n)) << n;
  for (int n = 0; n < 45; ++n) EXPECT_EQ(lucasl_table[n], sequence(2, 1, n)) << n;
  EXPECT_EQ(fibonacci_table[46], 1836311903);
  EXPECT_EQ(lucasl_table[44], 1568397607);
}

TEST(FibonacciLucas, IntegerKernelsOverTheirWholeRange) {
  for (int n = -60; n <= 60; ++n) {
    mint out = kUntouched;
    const mint x = n;
    // The range is symmetric because F(-n) and F(n) differ at most in sign; the same holds for the
    // Lucas numbers below. Past the limit the kernel returns 1, the position of the failing
    // element, and leaves the output alone.
    const bool fibFits = n >= -46 && n <= 46;
    EXPECT_EQ(machfunc_i_fibonacci(&out, &x, 1, kUnit, 0), fibFits ? 0 : 1) << n;
    EXPECT_EQ(out, fibFits ? sequence(0, 1, n) : kUntouched) << n;
    out = kUntouched;
    const bool lucFits = n >= -44 && n <= 44;
    EXPECT_EQ(machfunc_i_lucasl(&out, &x, 1, kUnit, 0), lucFits ? 0 : 1) << n;
    EXPECT_EQ(out, lucFits ? sequence(2, 1, n) : kUntouched) << n;
  }
  // kMin has no positive counterpart in 32 bits, so the range must be tested without relying on a
  // plain negation of the index.
  for (mint x : {kMin, kMax, -kMax}) {
    mint out = kUntouched;
    EXPECT_EQ(machfunc_i_fibonacci(&out, &x, 1, kUnit, 0), 1);
    EXPECT_EQ(machfunc_i_lucasl(&out, &x, 1, kUnit, 0), 1);
    EXPECT_EQ(out, kUntouched);
  }
}

TEST(FibonacciLucas, EdgeValues) {
  const mint xs[4] = {46, -4, -5, 44};
  mint out[4];
  // The count of 3 leaves the fourth input unread and out[3] unset. At negative indices Fibonacci
  // values change sign for even n, Lucas values for odd n: F(-4) = -3 but F(-5) = 5, and L(-3) =
  // -4 but L(-4) = 7.
  EXPECT_EQ(machfunc_i_fibonacci(out, xs, 3, kUnit, 0), 0);
  EXPECT_EQ(out[0], 1836311903);
  EXPECT_EQ(out[1], -3);
  EXPECT_EQ(out[2], 5);
  const mint ls[3] = {44, -3, -4};
  EXPECT_EQ(machfunc_i_lucasl(out, ls, 3, kUnit, 0), 0);
  EXPECT_EQ(out[0], 1568397607);
  EXPECT_EQ(out[1], -4);
  EXPECT_EQ(out[2], 7);
}

TEST(FibonacciLucas, FiveElementsThirdFails) {
  for (MachUnaryFn fn : {machfunc_i_fibonacci, machfunc_i_lucasl}) {
    const mint xs[5] = {1, 2, 47, 3, 4};
    mint out[5] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
    // The return value is the failing position counted from 1. Elements before it are written; the
    // failing one and those after it are not.
    EXPECT_EQ(fn(out, xs, 5, kUnit, 0), 3);
    EXPECT_NE(out[0], kUntouched);
    EXPECT_NE(out[1], kUntouched);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(out[i], kUntouched);
  }
  // Deep in a blocked run, and in place.
  std::vector<mint> xs(800);
  // The cast comes before the subtraction because i is unsigned: i % 40 - 20 would wrap for
  // remainders below 20. The values run from -20 to 19, in range for the kernel.
  for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<mint>(i % 40) - 20;
  xs[600] = -50;
  std::vector<mint> copy = xs;
  // Index 600 is position 601. As the call works in place, the untouched tail must still show its
  // own inputs rather than the sentinel.
  EXPECT_EQ(machfunc_i_fibonacci(copy.data(), copy.data(), 800, kUnit, 0), 601);
  for (std::size_t i = 0; i < 600; ++i) ASSERT_EQ(copy[i], sequence(0, 1, xs[i])) << i;
  for (std::size_t i = 600; i < 800; ++i) ASSERT_EQ(copy[i], xs[i]) << i;
}

TEST(FibonacciLucas, RealKernelsAgreeAtIntegers) {
  // The upper end lies well past 46, where the integer kernel already fails, since a double is not
  // bound by the 32-bit range.
  for (int n = -30; n <= 70; ++n) {
    const double x = n;
    double f = 0, l = 0;
    ASSERT_EQ(machfunc_d_fibonacci(&f, &x, 1, kUnit, 3), 0);
    ASSERT_EQ(machfunc_d_lucasl(&l, &x, 1, kUnit, 3), 0);
    // Every value in this range is below 2^53, so the conversion to double is exact.
    const double wantF = static_cast<double>(sequence(0, 1, n));
    const double wantL = static_cast<double>(sequence(2, 1, n));
    // The tolerance is absolute near zero and relative for large values: F(0) = 0 allows 1e-13,
    // while F(70) = 190392490709135 allows about 19.
    EXPECT_LE(std::fabs(f - wantF), 1e-13 * std::fmax(1.0, std::fabs(wantF))) << n;
    EXPECT_LE(std::fabs(l - wantL), 1e-13 * std::fmax(1.0, std::fabs(wantL))) << n;
  }
}

TEST(SmallKernels, TableSharesKernels) {
  constexpr int kInt = 0, kReal = 1;
  // An integer is its own rounding, floor, ceiling and integer part, so these slots can all hold
  // the plain copy.
  for (int code : {MF_ROUND, MF_FLOOR, MF_CEILING, MF_INTPART, MF_COPY})
    EXPECT_EQ(machfunsarray_1[code][kInt], machfunc_i_set) << code;
  EXPECT_EQ(machfunsarray_1[MF_IM][kInt], mf::writeZero);
  EXPECT_EQ(machfunsarray_1[MF_FRACPART][kInt], mf::writeZero);
  EXPECT_EQ(machfunsarray_1[MF_IM][kReal], mf::writeZero);
  EXPECT_EQ(machfunsarray_1[MF_ARG][kInt], mf::i_negative);
  // The unit step is 1 from 0 upwards, which is exactly the nonnegative predicate.
  EXPECT_EQ(machfunsarray_1[MF_UNITSTEP][kInt], mf::i_nonnegative);
  EXPECT_EQ(machfunsarray_1[MF_ABS][kInt], mf::i_abs);
  EXPECT_EQ(machfunsarray_1[MF_SIGN][kReal], mf::d_sign);
  EXPECT_EQ(machfunsarray_1[MF_FIBONACCI][kInt], machfunc_i_fibonacci);
  EXPECT_EQ(machfunsarray_1[MF_LUCASL][kReal], machfunc_d_lucasl);
}

}  // namespace
