// Dot, outer and cross products and the small determinant, through the
// registry, against naive re-computations on random inputs with fixed seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/named/named_internal.hpp"
#include "runtime/named/products.hpp"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/tensor/tensor.h"
#include "tests/support/harness.hpp"

namespace talvex::named {
namespace {

using cplx = std::complex<double>;
using namespace talvex::testing;
// INFINITY is a float constant; the conversion to double keeps it infinite.
constexpr double kInf = INFINITY;

// Magnitudes of at most 2 bound a product by 4, and a sum of 200 products by 800, which keeps an
// absolute tolerance of 1e-12 sensible. The engine's sequence is fixed by its seed, but the
// distribution may map it differently in another standard library.
std::vector<double> randomReals(std::mt19937 &g, std::size_t n) {
  std::uniform_real_distribution<double> d(-2.0, 2.0);
  std::vector<double> v(n);
  for (double &x : v) x = d(g);
  return v;
}
std::vector<cplx> randomComplexes(std::mt19937 &g, std::size_t n) {
  std::uniform_real_distribution<double> d(-2.0, 2.0);
  std::vector<cplx> v(n);
  // Braces evaluate from left to right, so the real part takes the earlier draw.
  for (cplx &x : v) x = {d(g), d(g)};
  return v;
}
// With the default range a product is at most 10^6 in magnitude, so 200 of them sum to at most 2 *
// 10^8 and stay within 32 bits.
std::vector<mint> randomInts(std::mt19937 &g, std::size_t n, mint lo = -1000, mint hi = 1000) {
  std::uniform_int_distribution<mint> d(lo, hi);
  std::vector<mint> v(n);
  for (mint &x : v) x = d(g);
  return v;
}

// Naive row-major product, long-double accumulation as the reference.
template <class T>
std::vector<T> naiveProduct(const std::vector<T> &a, const std::vector<T> &b, int M, int K,
                            int N) {
  std::vector<T> c(std::size_t(M) * N);
  for (int i = 0; i < M; ++i)
    for (int j = 0; j < N; ++j) {
      // The sum is kept in T itself, so the integer test passes 64-bit copies to have room. With K
      // = 0 the loop adds nothing and the entry is T{}, which is the zero expected for an empty
      // inner extent.
      T s{};
      for (int k = 0; k < K; ++k) s += a[std::size_t(i) * K + k] * b[std::size_t(k) * N + j];
      c[std::size_t(i) * N + j] = s;
    }
  return c;
}

void expectNear(const std::vector<double> &got, const std::vector<double> &want) {
  // The loop indexes want by the size of got, so unequal sizes have to end the function here.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}
void expectNear(const std::vector<cplx> &got, const std::vector<cplx> &want) {
  ASSERT_EQ(got.size(), want.size());
  // The modulus of the difference bounds the real and the imaginary error together.
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_LT(std::abs(got[i] - want[i]), 1e-12) << i;
}

class Products : public ::testing::Test {
 protected:
  Tensors make;
};

// ---- DotVV ---------------------------------------------------------------------

TEST_F(Products, DotVVMatchesNaiveSumsAcrossTheBlasThreshold) {
  std::mt19937 g(20261222);
  // Covers the empty sum, lengths short of a group of four, one exact group, a group with three
  // left over, and then 50 and 51 as neighbours around the threshold, with 200 well past it.
  for (mint n : {0, 1, 3, 4, 7, 50, 51, 200}) {
    SCOPED_TRACE(n);
    const auto xr = randomReals(g, n), yr = randomReals(g, n);
    MTensor a = make.reals(xr), b = make.reals(yr);
    mint flags = MF_CHECK_OVERFLOW;
    // Starts at a value that is wrong for n = 0, where the answer must be written as zero and not
    // merely left alone.
    double r = -1;
    ASSERT_EQ(call("DotVV", {&a, &b, &flags}, &r), 0);
    long double want = 0;
    for (mint k = 0; k < n; ++k) want += (long double)xr[k] * yr[k];
    EXPECT_NEAR(r, (double)want, 1e-12);

    const auto xc = randomComplexes(g, n), yc = randomComplexes(g, n);
    MTensor ca = make.make(xc), cb = make.make(yc);
    mcomplex z{-1, -1};
    ASSERT_EQ(call("DotVV", {&ca, &cb, &flags}, &z), 0);
    cplx cw = 0;
    for (mint k = 0; k < n; ++k) cw += xc[k] * yc[k];  // no conjugation
    EXPECT_NEAR(z.re, cw.real(), 1e-12);
    EXPECT_NEAR(z.im, cw.imag(), 1e-12);

    const auto xi = randomInts(g, n), yi = randomInts(g, n);
    MTensor ia = make.ints(xi), ib = make.ints(yi);
    mint iflags = MF_CHECK_INTEGER_OVERFLOW, s = -1;
    ASSERT_EQ(call("DotVV", {&ia, &ib, &iflags}, &s), 0);
    // A 64-bit reference cannot wrap with these inputs, so equality with the 32-bit answer also
    // shows that nothing overflowed there.
    std::int64_t iw = 0;
    for (mint k = 0; k < n; ++k) iw += std::int64_t{xi[k]} * yi[k];
    EXPECT_EQ(s, iw);
  }
}

TEST_F(Products, DotVVSmallRealSumIsGroupedInFoursLeftToRight) {
  // 1e16 + 1 + 1 + 1 + 1 grouped: (((0 + 1e16) + 1) + 1) + 1 loses each 1;
  // the fifth pair is added alone.
  const std::vector<double> x{1e16, 1, 1, 1, 2}, y{1, 1, 1, 1, 1};
  MTensor a = make.reals(x), b = make.reals(y);
  mint flags = 0;
  double r = 0;
  ASSERT_EQ(call("DotVV", {&a, &b, &flags}, &r), 0);
  // Spells out the expected order of additions and compares exactly. Near 1e16 doubles are 2
  // apart, so each added 1 rounds away, and the last pair brings the sum to 1e16 + 2. Adding the
  // three ones together first would end at 1e16 + 6.
  double want = 0.0;
  want = want + x[0] * y[0] + x[1] * y[1] + x[2] * y[2] + x[3] * y[3];
  want = want + x[4] * y[4];
  EXPECT_EQ(r, want);
}

TEST_F(Products, DotVVIntegerOverflowIsCheckedOnlyWhenAsked) {
  // 65536 * 65536 is 2^32, whose low 32 bits are zero, so without the check only the product 3 * 1
  // is left in the sum.
  MTensor a = make.ints({65536, 65536, 3}), b = make.ints({65536, 65536, 1});
  mint checked = MF_CHECK_INTEGER_OVERFLOW, unchecked = 0, out = -7;
  EXPECT_EQ(call("DotVV", {&a, &b, &checked}, &out), 4);
  EXPECT_EQ(out, -7);  // untouched on failure
  ASSERT_EQ(call("DotVV", {&a, &b, &unchecked}, &out), 0);
  EXPECT_EQ(out, 3);  // 2^32 + 2^32 + 3 wraps to 3
}

TEST_F(Products, DotVVNonFiniteSumFailsUnderFlagTwo) {
  // The infinity comes in with the operand and not from an overflowing product, so this shows that
  // the flag tests the finished sum for being finite.
  MTensor a = make.reals({kInf, 1}), b = make.reals({1, 1});
  mint checked = MF_CHECK_OVERFLOW, unchecked = 0;
  double r = 0;
  EXPECT_EQ(call("DotVV", {&a, &b, &checked}, &r), 4);
  ASSERT_EQ(call("DotVV", {&a, &b, &unchecked}, &r), 0);
  EXPECT_EQ(r, kInf);
}

TEST_F(Products, DotVVRejectsBadOperands) {
  // Each call below breaks one rule to show its code: 2 for an operand that is not a vector, 3 for
  // unequal lengths, 1 for unequal element types, 12 for a wrong number of arguments.
  MTensor v3 = make.reals({1, 2, 3}), v2 = make.reals({1, 2}), m = make.reals({1, 2, 3, 4}, {2, 2});
  MTensor i3 = make.ints({1, 2, 3});
  mint flags = 0;
  double r = 0;
  EXPECT_EQ(call("DotVV", {&m, &v2, &flags}, &r), 2);
  EXPECT_EQ(call("DotVV", {&v3, &v2, &flags}, &r), 3);
  EXPECT_EQ(call("DotVV", {&v3, &i3, &flags}, &r), 1);
  EXPECT_EQ(call("DotVV", {&v3, &v3}, &r), 12);
}

TEST(VectorDot, NegativeStridesStartFromTheFarEnd) {
  std::mt19937 g(7);
  // One length on each side of the sizes 50 and 51 used above, so that short and long vectors are
  // both tried with a negative stride.
  for (mint n : {5, 60}) {
    const auto x = randomReals(g, n), y = randomReals(g, n);
    double forward = 0, backward = 0;
    std::vector<double> xr(x.rbegin(), x.rend());
    ASSERT_EQ(vectorDot(TALVEX_TYPE_REAL, n, xr.data(), 1, y.data(), 1, 0, &forward), 0);
    // With stride -1 the pointer still names the start of the buffer, while the walk begins at x[n
    // - 1]. The result must therefore match the reversed copy read forwards.
    ASSERT_EQ(vectorDot(TALVEX_TYPE_REAL, n, x.data(), -1, y.data(), 1, 0, &backward), 0);
    EXPECT_NEAR(forward, backward, 1e-13) << n;
    const auto xi = randomInts(g, n), yi = randomInts(g, n);
    std::vector<mint> xir(xi.rbegin(), xi.rend());
    // The two start at different values, so if neither were written the comparison below would
    // fail.
    mint fi = 0, bi = 1;
    ASSERT_EQ(vectorDot(TALVEX_TYPE_INTEGER, n, xir.data(), 1, yi.data(), 1, 4, &fi), 0);
    ASSERT_EQ(vectorDot(TALVEX_TYPE_INTEGER, n, xi.data(), -1, yi.data(), 1, 4, &bi), 0);
    EXPECT_EQ(fi, bi);
  }
}

// ---- Dot -------------------------------------------------------------------------

struct Shape {
  // The last extent of a must equal the first of b; productSizes() takes it from a alone.
  std::vector<mint> a, b;
};
void PrintTo(const Shape &c, std::ostream *os) {
  *os << ::testing::PrintToString(c.a) << " . " << ::testing::PrintToString(c.b);
}

// Products is a plain fixture, so the parameter access is mixed in here and the parameterised
// tests keep the same helpers.
class DotShapes : public Products, public ::testing::WithParamInterface<Shape> {};

// Splits {dims} into M x K and K x N as Dot sees them.
void productSizes(const Shape &s, int &M, int &K, int &N) {
  // The leading extents of a multiply into M and the trailing ones of b into N, so {3, 10, 20} .
  // {20, 2, 30} becomes 30 x 20 times 20 x 60. A vector on either side leaves its factor at 1.
  M = 1;
  N = 1;
  for (std::size_t d = 0; d + 1 < s.a.size(); ++d) M *= s.a[d];
  K = s.a.back();
  for (std::size_t d = 1; d < s.b.size(); ++d) N *= s.b[d];
}

TEST_P(DotShapes, AllTypesMatchNaiveProducts) {
  const Shape s = GetParam();
  int M, K, N;
  productSizes(s, M, K, N);
  // The result keeps every extent but the contracted pair: {2, 3, 4} . {4, 5} gives {2, 3, 5}, and
  // a matrix times a vector gives a vector.
  std::vector<mint> want;
  for (std::size_t d = 0; d + 1 < s.a.size(); ++d) want.push_back(s.a[d]);
  for (std::size_t d = 1; d < s.b.size(); ++d) want.push_back(s.b[d]);
  // Seeded from the sizes, so a shape gets the same draws whichever other shapes run before it.
  std::mt19937 g(M * 1000 + K * 10 + N);
  mint flags = MF_CHECK_OVERFLOW | MF_CHECK_INTEGER_OVERFLOW;

  const auto ar = randomReals(g, std::size_t(M) * K), br = randomReals(g, std::size_t(K) * N);
  MTensor a = make.reals(ar, s.a), b = make.reals(br, s.b);
  MTensor *out = make.result();
  ASSERT_EQ(call("Dot", {&a, &b, &flags}, out), 0);
  EXPECT_EQ(dimsOf(*out), want);
  expectNear(valuesOf<double>(*out), naiveProduct(ar, br, M, K, N));

  const auto ac = randomComplexes(g, std::size_t(M) * K), bc = randomComplexes(g, std::size_t(K) * N);
  MTensor ca = make.make(ac, s.a), cb = make.make(bc, s.b);
  MTensor *cout = make.result();
  ASSERT_EQ(call("Dot", {&ca, &cb, &flags}, cout), 0);
  EXPECT_EQ(dimsOf(*cout), want);
  expectNear(valuesOf<cplx>(*cout), naiveProduct(ac, bc, M, K, N));

  const auto ai = randomInts(g, std::size_t(M) * K), bi = randomInts(g, std::size_t(K) * N);
  MTensor ia = make.ints(ai, s.a), ib = make.ints(bi, s.b);
  MTensor *iout = make.result();
  ASSERT_EQ(call("Dot", {&ia, &ib, &flags}, iout), 0);
  EXPECT_EQ(dimsOf(*iout), want);
  // The reference product is formed in 64 bits. The longest inner extent is 40, so an entry is at
  // most 4 * 10^7 and the checked 32-bit result must match exactly.
  std::vector<std::int64_t> a64(ai.begin(), ai.end()), b64(bi.begin(), bi.end());
  const auto iw = naiveProduct(a64, b64, M, K, N);
  const auto got = valuesOf<mint>(*iout);
  EXPECT_EQ(std::vector<std::int64_t>(got.begin(), got.end()), iw);
}

// The shapes sit on either side of the sizes where Dot changes its method. Those with an empty
// inner extent still have a non-empty result: {20, 0} . {0, 30} must give 600 zeros, not an empty
// or unwritten tensor.
INSTANTIATE_TEST_SUITE_P(
    Paths, DotShapes,
    ::testing::Values(Shape{{2, 3}, {3}},          // matrix . vector, direct
                      Shape{{17, 2}, {2}},         // matrix . vector through gemv
                      Shape{{3}, {3, 4}},          // vector . matrix, direct
                      Shape{{20}, {20, 5}},        // vector . matrix through gemv
                      Shape{{4, 5}, {5, 6}},       // direct matrix product
                      Shape{{30, 40}, {40, 25}},   // gemm
                      Shape{{1030, 1}, {1, 2}},    // an extent above 1024: gemm
                      Shape{{2, 3, 4}, {4, 5}},    // general, direct
                      Shape{{3, 10, 20}, {20, 2, 30}},  // general, gemm
                      Shape{{4}, {4, 3, 2}},       // vector . rank 3
                      Shape{{2, 3}, {3, 2, 2}},    // matrix . rank 3
                      Shape{{2, 0}, {0, 3}},       // empty inner extent: zeros
                      Shape{{20, 0}, {0, 30}},     // empty inner extent past the BLAS sizes
                      Shape{{0}, {0, 3}},          // empty vector . 0 x 3 matrix: zeros
                      Shape{{2, 0}, {0, 2, 2}}));  // empty inner extent, general form

TEST_F(Products, DotRejectsVectorPairsAndMismatchedExtents) {
  // The pairs isolate one fault each: two vectors belong to DotVV and answer 2, 2 x 3 times 2 x 3
  // has unequal inner extents and answers 3, and a vector with an integer matrix of fitting extent
  // answers 1. The result variable must stay empty throughout.
  MTensor v = make.reals({1, 2, 3}), m = make.reals({1, 2, 3, 4, 5, 6}, {2, 3});
  MTensor mi = make.ints({1, 2, 3, 4, 5, 6}, {3, 2});
  mint flags = 0;
  MTensor *out = make.result();
  EXPECT_EQ(call("Dot", {&v, &v, &flags}, out), 2);
  EXPECT_EQ(call("Dot", {&m, &m, &flags}, out), 3);
  EXPECT_EQ(call("Dot", {&v, &mi, &flags}, out), 1);
  EXPECT_EQ(call("Dot", {&m, &v}, out), 12);
  EXPECT_EQ(*out, nullptr);
}

TEST_F(Products, DotMatrixProductWithAnInfinityFailsWithoutFlags) {
  // The first entry is 1e308 * 10 + 1e308 * 0, which exceeds the largest double, about 1.8e308,
  // although both operands are finite.
  MTensor a = make.reals({1e308, 1e308, 1, 1}, {2, 2}), b = make.reals({10, 0, 0, 1}, {2, 2});
  mint flags = 0;
  MTensor *out = make.result();
  EXPECT_EQ(call("Dot", {&a, &b, &flags}, out), 4);
  // Matrix . vector checks only under flag two.
  MTensor v = make.reals({10, 0});
  MTensor *mv = make.result();
  ASSERT_EQ(call("Dot", {&a, &v, &flags}, mv), 0);
  EXPECT_EQ(valuesOf<double>(*mv)[0], kInf);
  mint checked = MF_CHECK_OVERFLOW;
  EXPECT_EQ(call("Dot", {&a, &v, &checked}, mv), 4);
}

TEST_F(Products, GeneralDotChecksFinitenessOnlyUnderFlagTwoPastTheDirectKernel) {
  // 30 x 20 times 20 x 60 is past 8000 multiply-adds: the BLAS path.
  std::vector<double> av(3 * 10 * 20, 0.5), bv(20 * 2 * 30, 0.25);
  // Index 7 lies in the first of the 30 rows of length 20, so the infinity can reach only the
  // first 60 results.
  av[7] = kInf;
  MTensor a = make.reals(av, {3, 10, 20}), b = make.reals(bv, {20, 2, 30});
  mint unchecked = 0, checked = MF_CHECK_OVERFLOW;
  MTensor *out = make.result();
  ASSERT_EQ(call("Dot", {&a, &b, &unchecked}, out), 0);
  EXPECT_EQ(dimsOf(*out), (std::vector<mint>{3, 10, 2, 30}));
  EXPECT_EQ(valuesOf<double>(*out)[0], kInf);
  // Entry 60 starts the second row, which has no infinity in it: twenty products of 0.125 give
  // exactly 2.5.
  EXPECT_EQ(valuesOf<double>(*out)[60], 20 * 0.5 * 0.25);
  EXPECT_EQ(call("Dot", {&a, &b, &checked}, out), 4);
  // The direct kernel checks always: {2, 3, 4} . {4, 5} with an infinity.
  MTensor s = make.reals({kInf, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                         {2, 3, 4});
  MTensor m = make.reals(std::vector<double>(20, 1.0), {4, 5});
  // Fails with no flag set, unlike the larger product above: 2 * 3 * 4 * 5 is only 120
  // multiply-adds, which keeps it on the direct kernel.
  EXPECT_EQ(call("Dot", {&s, &m, &unchecked}, out), 4);
}

TEST_F(Products, OuterWithAnOperandAsResult) {
  MTensor a = make.reals({1, 2}), b = make.reals({10, 20, 30});
  mint one = 1, flags = 0;
  // The variable of b is both second operand and result. Its three elements have to be read for
  // both rows before the six-element result takes their place.
  ASSERT_EQ(call("OuterTimes", {&a, &b, &one, &one, &flags}, &b), 0);
  EXPECT_EQ(dimsOf(b), (std::vector<mint>{2, 3}));
  EXPECT_EQ(valuesOf<double>(b), (std::vector<double>{10, 20, 30, 20, 40, 60}));
  EXPECT_EQ(valuesOf<double>(a), (std::vector<double>{1, 2}));
}

TEST_F(Products, DotIntegerOverflowFailsUnderFlagFour) {
  // The sum is 65536 * 65536 + 65536 * 1. The first product wraps to 0, so the unchecked answer is
  // 65536.
  MTensor a = make.ints({65536, 65536}, {1, 2}), b = make.ints({65536, 1}, {2, 1});
  mint checked = MF_CHECK_INTEGER_OVERFLOW, unchecked = 0;
  MTensor *out = make.result();
  EXPECT_EQ(call("Dot", {&a, &b, &checked}, out), 4);
  ASSERT_EQ(call("Dot", {&a, &b, &unchecked}, out), 0);
  EXPECT_EQ(valuesOf<mint>(*out), std::vector<mint>{65536});
}

TEST_F(Products, DotReusesTheResultTensorAndSurvivesAnOperandAsResult) {
  MTensor a = make.reals({1, 2, 3, 4}, {2, 2}), b = make.reals({5, 6, 7, 8}, {2, 2});
  mint flags = 0;
  MTensor *out = make.result();
  *out = make.ints({9, 9, 9});
  // The tensor in the variable has another type and shape than the product, yet the same record
  // must come back with the new contents.
  MTensor existing = *out;
  ASSERT_EQ(call("Dot", {&a, &b, &flags}, out), 0);
  EXPECT_EQ(*out, existing);
  EXPECT_EQ(valuesOf<double>(*out), (std::vector<double>{19, 22, 43, 50}));
  // The first operand's own variable as the result: a becomes a . b.
  MTensor c = make.reals({1, 2, 3, 4}, {2, 2});
  // Every element of c feeds two entries of the product, so writing results straight into its
  // storage would spoil the later entries.
  ASSERT_EQ(call("Dot", {&c, &b, &flags}, &c), 0);
  EXPECT_EQ(valuesOf<double>(c), (std::vector<double>{19, 22, 43, 50}));
  EXPECT_EQ(valuesOf<double>(b), (std::vector<double>{5, 6, 7, 8}));
}

TEST_F(Products, DotOutOfMemoryAnswersFiveAndLeaksNothing) {
  MTensor a = make.reals({1, 2, 3, 4, 5, 6}, {2, 3}), b = make.reals({1, 2, 3}, {3});
  mint flags = 0;
  // Repeats the call with failing allocations, allowing only code 5. The last argument checks the
  // result that gets through: 1 + 4 + 9 = 14 and 4 + 10 + 18 = 32.
  walkResult([&](MTensor *out) { return call("Dot", {&a, &b, &flags}, out); }, {5}, 4096,
             [](MTensor out) { EXPECT_EQ(valuesOf<double>(out), (std::vector<double>{14, 32})); });
}

// ---- outer products ------------------------------------------------------------------

TEST_F(Products, OuterListPairsAndSingleTensor) {
  MTensor x = make.ints({1, 2}), y = make.ints({7, 8, 9});
  mint one = 1;
  MTensor *out = make.result();
  // The result has an extent for each operand's level and then one for the position within the
  // tuple, so the pairs lie side by side: 1, 7, then 1, 8. A single operand gives tuples of length
  // one, hence {2, 1} further down.
  ASSERT_EQ(call("OuterList", {&x, &y, &one, &one}, out), 0);
  EXPECT_EQ(dimsOf(*out), (std::vector<mint>{2, 3, 2}));
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{1, 7, 1, 8, 1, 9, 2, 7, 2, 8, 2, 9}));
  MTensor *single = make.result();
  ASSERT_EQ(call("OuterList", {&x, &one}, single), 0);
  EXPECT_EQ(dimsOf(*single), (std::vector<mint>{2, 1}));
  EXPECT_EQ(valuesOf<mint>(*single), (std::vector<mint>{1, 2}));
}

// Naive outer fill over n operands with blocks of E elements.
template <class T, class F>
std::vector<T> naiveOuter(const std::vector<std::vector<T>> &t, std::size_t E, bool list, F op) {
  const std::size_t n = t.size();
  std::vector<std::size_t> c(n), idx(n, 0);
  std::size_t total = 1;
  // Records how many blocks each operand has, and multiplies the counts in the same step. E must
  // not be zero. An operand without blocks makes the total 0 and the result empty.
  for (std::size_t k = 0; k < n; ++k) total *= (c[k] = t[k].size() / E);
  std::vector<T> out;
  for (std::size_t p = 0; p < total; ++p) {
    std::size_t rem = p;
    // Splits p into one index per operand, with the last operand varying fastest. For counts {2,
    // 3, 2} and p = 7 the remainders give 1, then 0, then 1, so idx is {1, 0, 1}.
    for (std::size_t k = n; k-- > 0;) {
      idx[k] = rem % c[k];
      rem /= c[k];
    }
    if (list) {
      // A list keeps the blocks apart: for each index tuple, operand after operand adds its whole
      // block, and op is not used.
      for (std::size_t k = 0; k < n; ++k)
        for (std::size_t e = 0; e < E; ++e) out.push_back(t[k][idx[k] * E + e]);
    } else {
      for (std::size_t e = 0; e < E; ++e) {
        T acc = t[0][idx[0] * E + e];
        // Folds from the first operand on, ((t0 op t1) op t2). Floating-point sums depend on this
        // order, and the test compares them exactly.
        for (std::size_t k = 1; k < n; ++k) acc = op(acc, t[k][idx[k] * E + e]);
        out.push_back(acc);
      }
    }
  }
  return out;
}

struct OuterCase {
  // The number of extents is the operand's level, so {} stands for level 0, where the whole tensor
  // is a single block.
  std::vector<std::vector<mint>> outerDims;  // per operand
  std::vector<mint> elementDims;
};
void PrintTo(const OuterCase &c, std::ostream *os) {
  *os << "outer " << ::testing::PrintToString(c.outerDims) << " element "
      << ::testing::PrintToString(c.elementDims);
}

class OuterShapes : public Products, public ::testing::WithParamInterface<OuterCase> {};

// Builds one real and one integer set of operands per case, then checks lists on both, sums on the
// reals and products on the integers against naiveOuter().
TEST_P(OuterShapes, MatchNaiveFills) {
  const OuterCase oc = GetParam();
  std::mt19937 g(99 + oc.outerDims.size() * 7 + oc.elementDims.size());
  std::size_t E = 1;
  for (mint d : oc.elementDims) E *= d;
  std::vector<std::vector<double>> rv;
  std::vector<std::vector<mint>> iv;
  std::vector<MTensor> rt, it;
  std::vector<mint> levels;
  std::vector<mint> wantDims, wantListDims;
  for (const auto &od : oc.outerDims) {
    std::size_t c = 1;
    for (mint d : od) c *= d;
    std::vector<mint> dims = od;
    dims.insert(dims.end(), oc.elementDims.begin(), oc.elementDims.end());
    rv.push_back(randomReals(g, c * E));
    // The narrow range keeps products in bounds: with four operands the largest magnitude is 50^4
    // = 6,250,000, so the overflow flag does not fire.
    iv.push_back(randomInts(g, c * E, -50, 50));
    rt.push_back(make.reals(rv.back(), dims));
    it.push_back(make.ints(iv.back(), dims));
    levels.push_back(mint(od.size()));
    wantDims.insert(wantDims.end(), od.begin(), od.end());
  }
  // Copied before the element extents are appended to wantDims, because a list puts the operand
  // count between the two parts. For levels {2, 2} and {3} with elements {2}, the list is {2, 2,
  // 3, 2, 2} and the sum {2, 2, 3, 2}.
  wantListDims = wantDims;
  wantListDims.push_back(mint(oc.outerDims.size()));
  wantListDims.insert(wantListDims.end(), oc.elementDims.begin(), oc.elementDims.end());
  wantDims.insert(wantDims.end(), oc.elementDims.begin(), oc.elementDims.end());
  mint flags = MF_CHECK_INTEGER_OVERFLOW | MF_CHECK_OVERFLOW;
  // Collects addresses into ts, levels and flags, in the order tensors, levels, flags. The vectors
  // must not grow while such a list is in use, or the addresses would go stale.
  auto argsOf = [&](std::vector<MTensor> &ts, bool withFlags) {
    std::vector<void *> a;
    for (MTensor &t : ts) a.push_back(&t);
    for (mint &l : levels) a.push_back(&l);
    if (withFlags) a.push_back(&flags);
    return a;
  };
  auto plus = [](auto x, auto y) { return x + y; };
  auto times = [](auto x, auto y) { return x * y; };

  MTensor *list = make.result();
  ASSERT_EQ(call("OuterList", argsOf(rt, false), list), 0);
  EXPECT_EQ(dimsOf(*list), wantListDims);
  EXPECT_EQ(valuesOf<double>(*list), naiveOuter(rv, E, true, plus));
  MTensor *ilist = make.result();
  ASSERT_EQ(call("OuterList", argsOf(it, false), ilist), 0);
  EXPECT_EQ(valuesOf<mint>(*ilist), naiveOuter(iv, E, true, plus));

  MTensor *sum = make.result();
  ASSERT_EQ(call("OuterPlus", argsOf(rt, true), sum), 0);
  EXPECT_EQ(dimsOf(*sum), wantDims);
  EXPECT_EQ(valuesOf<double>(*sum), naiveOuter(rv, E, false, plus));  // same association
  MTensor *prod = make.result();
  ASSERT_EQ(call("OuterTimes", argsOf(it, true), prod), 0);
  EXPECT_EQ(valuesOf<mint>(*prod), naiveOuter(iv, E, false, times));
}

INSTANTIATE_TEST_SUITE_P(
    Fills, OuterShapes,
    ::testing::Values(OuterCase{{{3}, {4}}, {}},                 // the n = 2, E = 1 case
                      OuterCase{{{2}, {3}, {2}}, {}},            // three operands, single elements
                      OuterCase{{{2, 2}, {3}}, {2}},             // blocks of two
                      OuterCase{{{2}, {1}, {3}, {2}}, {5}},      // four operands
                      OuterCase{{{3}, {2}}, {30}},               // blocks past the bulk threshold
                      OuterCase{{{2}, {}, {3}}, {2}},            // a level of 0
                      OuterCase{{{2}, {0}, {3}}, {2}}));         // an empty operand

TEST_F(Products, OuterPlusOfThreeVectors) {
  MTensor a = make.ints({1, 2}), b = make.ints({10, 20}), c = make.ints({100});
  mint one = 1, flags = 0;
  MTensor *out = make.result();
  // The last operand varies fastest and then b: 1 + 10 + 100 = 111, 1 + 20 + 100 = 121, then the
  // same with 2 in place of 1.
  ASSERT_EQ(call("OuterPlus", {&a, &b, &c, &one, &one, &one, &flags}, out), 0);
  EXPECT_EQ(dimsOf(*out), (std::vector<mint>{2, 2, 1}));
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{111, 121, 112, 122}));
}

TEST_F(Products, OuterRejectsMismatchedOperands) {
  MTensor i2 = make.ints({1, 2}), r2 = make.reals({1, 2}), m = make.ints({1, 2, 3, 4}, {2, 2});
  // The levels choose what is left as the element shape. At level 1 i2 leaves single numbers and m
  // rows of two, which answers 3, as does a level above the rank. A negative level and unequal
  // types answer 4 here, where Dot uses 1 for the types. A missing level or flag argument answers
  // 12.
  mint zero = 0, one = 1, two = 2, three = 3, minus = -1, flags = 0;
  MTensor *out = make.result();
  EXPECT_EQ(call("OuterTimes", {&i2, &r2, &one, &one, &flags}, out), 4);
  EXPECT_EQ(call("OuterTimes", {&i2, &m, &one, &one, &flags}, out), 3);
  EXPECT_EQ(call("OuterPlus", {&i2, &m, &zero, &two, &flags}, out), 3);
  EXPECT_EQ(call("OuterList", {&i2, &m, &three, &one}, out), 3);
  EXPECT_EQ(call("OuterList", {&i2, &m, &minus, &one}, out), 4);
  EXPECT_EQ(call("OuterList", {&i2, &m, &one}, out), 12);
  EXPECT_EQ(call("OuterPlus", {&i2, &m, &one, &one}, out), 12);
  EXPECT_EQ(*out, nullptr);
  // Same element shape {2}: fine.
  ASSERT_EQ(call("OuterPlus", {&i2, &m, &zero, &one, &flags}, out), 0);
  // The whole of i2 is one block, added to each row of m: {1, 2} + {1, 2}, then {1, 2} + {3, 4}.
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{2, 4, 4, 6}));
}

TEST_F(Products, OuterTimesOverflowFailsUnderFlagFour) {
  MTensor a = make.ints({1, 65536}), b = make.ints({2, 65536});
  mint one = 1, checked = MF_CHECK_INTEGER_OVERFLOW, unchecked = 0;
  MTensor *out = make.result();
  EXPECT_EQ(call("OuterTimes", {&a, &b, &one, &one, &checked}, out), 4);
  ASSERT_EQ(call("OuterTimes", {&a, &b, &one, &one, &unchecked}, out), 0);
  // Only the last product, 65536 * 65536 = 2^32, leaves the range, and it wraps to 0.
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{2, 65536, 131072, 0}));
}

TEST_F(Products, OuterOutOfMemoryAnswersFiveAndLeaksNothing) {
  MTensor a = make.reals({1, 2, 3, 4}, {2, 2}), b = make.reals({5, 6}), c = make.reals({7, 8});
  mint one = 1, zero = 0, flags = 0;
  for (const char *name : {"OuterList", "OuterPlus"}) {
    SCOPED_TRACE(name);
    // Level 1 for a and level 0 for b and c leave blocks of two numbers throughout. OuterList
    // takes no flags, so the last entry is dropped for it.
    std::vector<void *> args{&a, &b, &c, &one, &zero, &zero, &flags};
    if (std::strcmp(name, "OuterList") == 0) args.pop_back();
    walkResult([&](MTensor *out) { return call(name, args, out); }, {5});
  }
}

// ---- Cross --------------------------------------------------------------------------

TEST_F(Products, CrossOfTwoAndThreeVectors) {
  MTensor v = make.ints({1, 2});
  MTensor *out = make.result();
  // One vector {x, y} turns into {-y, x}. The complex case below does the same without
  // conjugating: {1+2i, 3+4i} gives {-3-4i, 1+2i}.
  ASSERT_EQ(call("Cross", {&v}, out), 0);
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{-2, 1}));
  MTensor x = make.reals({1, 0, 0}), y = make.reals({0, 1, 0});
  ASSERT_EQ(call("Cross", {&x, &y}, out), 0);
  EXPECT_EQ(valuesOf<double>(*out), (std::vector<double>{0, 0, 1}));
  MTensor c = make.complexes({{1, 2}, {3, 4}});
  ASSERT_EQ(call("Cross", {&c}, out), 0);
  EXPECT_EQ(valuesOf<cplx>(*out), (std::vector<cplx>{{-3, -4}, {1, 2}}));

  std::mt19937 g(3);
  for (int trial = 0; trial < 20; ++trial) {
    const auto a = randomComplexes(g, 3), b = randomComplexes(g, 3);
    MTensor ta = make.make(a), tb = make.make(b);
    ASSERT_EQ(call("Cross", {&ta, &tb}, out), 0);
    // The usual component formula, with complex factors multiplied as they are and no conjugate
    // taken.
    const std::vector<cplx> want{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                 a[0] * b[1] - a[1] * b[0]};
    expectNear(valuesOf<cplx>(*out), want);
  }
}

TEST_F(Products, CrossRejectsBadOperands) {
  // Cross takes one vector of length 2 or two of length 3. Other argument counts answer 12, a
  // matrix 2, lengths that do not fit the count 3, and unequal element types 1.
  MTensor v2 = make.reals({1, 2}), v3 = make.reals({1, 2, 3}), i3 = make.ints({1, 2, 3});
  MTensor m = make.reals({1, 2, 3, 4}, {2, 2});
  MTensor *out = make.result();
  EXPECT_EQ(call("Cross", {&v3, &v3, &v3}, out), 12);
  EXPECT_EQ(call("Cross", {}, out), 12);
  EXPECT_EQ(call("Cross", {&m}, out), 2);
  EXPECT_EQ(call("Cross", {&v3}, out), 3);
  EXPECT_EQ(call("Cross", {&v2, &v3}, out), 3);
  EXPECT_EQ(call("Cross", {&v3, &i3}, out), 1);
  EXPECT_EQ(*out, nullptr);
}

TEST_F(Products, CrossTakesItsFlagsFromTheRecordOptionBits) {
  TalvexLibraryData *lib = TalvexLibraryData_new(1);
  ASSERT_NE(lib, nullptr);
  MTensor a = make.ints({65536, 0, 0}), b = make.ints({0, 65536, 0});
  MTensor *out = make.result();
  // Cross has no flags argument, so the check is switched on through the library data. Bit 0x8 is
  // set in both runs, which shows that the difference comes from the overflow bit alone.
  lib->scratch->optionBits = 0x8 | MF_CHECK_INTEGER_OVERFLOW;
  EXPECT_EQ(call("Cross", {&a, &b}, out, lib), 4);
  lib->scratch->optionBits = 0x8;  // above the low three bits: ignored
  ASSERT_EQ(call("Cross", {&a, &b}, out, lib), 0);
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{0, 0, 0}));  // 2^32 wraps
  TalvexLibraryData_free(lib);
}

TEST_F(Products, CrossWithAnOperandAsResult) {
  MTensor a = make.reals({1, 2, 3}), b = make.reals({4, 5, 6});
  // Writing the components one by one into a would go wrong: with a[0] already -3, the second
  // would come out as 3 * 4 + 3 * 6 = 30 instead of 6.
  ASSERT_EQ(call("Cross", {&a, &b}, &a), 0);
  EXPECT_EQ(valuesOf<double>(a), (std::vector<double>{-3, 6, -3}));
}

// ---- SmallDet -----------------------------------------------------------------------

// Determinant by Gaussian elimination with partial pivoting, as the reference.
double eliminationDet(std::vector<double> a, int n) {
  // Works on its own copy of the matrix, since elimination overwrites it. The determinant is the
  // product of the pivots, negated for each row swap. For {3, 4, 5, 7} the rows swap, the pivots
  // are 5 and -0.2, and the result is 1 up to rounding.
  double det = 1;
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
    // The pivot is the largest entry left in the column, so zero means the column has none and the
    // matrix is singular; going on would divide by zero.
    if (a[p * n + c] == 0) return 0;
    if (p != c) {
      for (int j = 0; j < n; ++j) std::swap(a[p * n + j], a[c * n + j]);
      det = -det;
    }
    det *= a[c * n + c];
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (int j = c; j < n; ++j) a[r * n + j] -= f * a[c * n + j];
    }
  }
  return det;
}

TEST_F(Products, SmallDetMatchesElimination) {
  std::mt19937 g(11);
  for (int n = 0; n <= 7; ++n) {
    const auto a = randomReals(g, std::size_t(n) * n);
    MTensor t = make.reals(a, {n, n});
    double det = -99;
    ASSERT_EQ(call("SmallDet", {&t}, &det), 0);
    // For n = 0 the expected answer is 0, whereas eliminationDet() would give the empty product 1,
    // so that size is handled apart.
    EXPECT_NEAR(det, n == 0 ? 0.0 : eliminationDet(a, n), 1e-10) << n;
  }
  MTensor id = make.reals({1, 0, 0, 0, 1, 0, 0, 0, 1}, {3, 3});
  double det = 0;
  ASSERT_EQ(call("SmallDet", {&id}, &det), 0);
  EXPECT_EQ(det, 1.0);
  MTensor two = make.reals({3, 4, 5, 7}, {2, 2});
  ASSERT_EQ(call("SmallDet", {&two}, &det), 0);
  EXPECT_EQ(det, 1.0);
}

TEST_F(Products, SmallDetRejectsBadMatrices) {
  // A matrix that is not square answers 3, integer elements 1, a vector 2 and a second argument
  // 12.
  MTensor wide = make.reals({1, 2, 3, 4, 5, 6}, {2, 3}), ints = make.ints({1, 0, 0, 1}, {2, 2});
  MTensor v = make.reals({1, 2});
  double det = 0;
  EXPECT_EQ(call("SmallDet", {&wide}, &det), 3);
  EXPECT_EQ(call("SmallDet", {&ints}, &det), 1);
  EXPECT_EQ(call("SmallDet", {&v}, &det), 2);
  EXPECT_EQ(call("SmallDet", {&v, &v}, &det), 12);
  MTensor m = make.reals({1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 3});
  {
    // Fails the first allocation made inside these braces. SmallDet must then answer 5 for this 3
    // x 3 matrix, so the call is expected to allocate at least once.
    mem::FailAllocationAfter fault(0);
    EXPECT_EQ(call("SmallDet", {&m}, &det), 5);
  }
}

}  // namespace
}  // namespace talvex::named
