// Named random operations through the registry: uniform scalars and
// tensors, choice and sampling (plain and weighted), seeding and random
// blocks. Each draw is compared with the same draw made directly on the
// thread's stream after the same seed, so a test checks both the values and
// how much of the stream an operation consumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include <unistd.h>

#include "runtime/support/alloc_testing.hpp"
#include "tests/support/generators.hpp"

namespace {

using namespace talvex::testing;

// Expected values are drawn first, directly from the stream the fixture has seeded; reseed() then
// rewinds it for the named call. Tests that go on drawing afterwards find out how much of the
// stream the call used.
class Uniform : public NamedRandom {};

struct BadCount {
  const char *name;
  mint argc;
};
// Counts outside the accepted range of each name. RandomInteger takes one range tensor or two
// bounds, so 0 and 3 are refused; RandomIntegers takes dimensions as well, so 1 and 4 are. The
// block operations take nothing and SeedRandom up to two arguments.
constexpr BadCount kBadCounts[] = {
    {"RandomInteger", 0},       {"RandomInteger", 3},       {"RandomIntegers", 1},
    {"RandomIntegers", 4},      {"RandomReal", 0},          {"RandomReal", 3},
    {"RandomReals", 1},         {"RandomReals", 4},         {"RandomComplex", 3},
    {"RandomComplexes", 1},     {"RandomChoice", 0},        {"RandomChoice", 3},
    {"RandomChoiceWeights", 1}, {"RandomChoiceWeights", 4}, {"RandomSample", 0},
    {"RandomSample", 3},        {"RandomSampleWeights", 1}, {"RandomSampleWeights", 4},
    {"SeedRandom", 3},          {"BlockRandomBegin", 1},    {"BlockRandomEnd", 1},
    {"RandomNormal", 1},        {"RandomNormal", 4},        {"RandomBeta", 1},
    {"RandomBeta", 4},
};

TEST_F(Uniform, WrongArgumentCountAnswers12AndDrawsNothing) {
  for (const BadCount &c : kBadCounts) {
    reseed(7);
    const auto expected = drawIntegers(8, 0, 1 << 20);
    reseed(7);
    // Null arguments: the count has to be checked before an argument is read, or the call would
    // follow a null pointer.
    std::vector<void *> args(static_cast<std::size_t>(c.argc), nullptr);
    mreal sink[4] = {};
    EXPECT_EQ(call(c.name, args, sink), TALVEX_NAMED_ERR_ARGUMENTS) << c.name << " " << c.argc;
    EXPECT_EQ(drawIntegers(8, 0, 1 << 20), expected) << c.name;
  }
}

TEST_F(Uniform, RandomAnswers14ForAnything) {
  mint x = 3;
  for (mint argc = 0; argc < 4; ++argc) {
    std::vector<void *> args(static_cast<std::size_t>(argc), &x);
    EXPECT_EQ(call("Random", args, &x), TALVEX_NAMED_RANDOM);
  }
}

TEST_F(Uniform, RandomIntegerScalarAndRangeFormsFollowTheStream) {
  const auto expected = drawIntegers(3, -5, 9);
  reseed();
  mint lo = 9, hi = -5;  // either order
  Owned range(newTensor<mint>({-5, 9}));
  mint got[3] = {};
  // Three calls take one draw apiece from the stream, so got[k] is expected[k] whichever way the
  // bounds are given: 9 and -5, the tensor {-5, 9}, or -5 and 9.
  ASSERT_EQ(call("RandomInteger", {&lo, &hi}, &got[0]), 0);
  ASSERT_EQ(call("RandomInteger", {range.address()}, &got[1]), 0);
  ASSERT_EQ(call("RandomInteger", {&hi, &lo}, &got[2]), 0);
  EXPECT_EQ(std::vector<mint>(got, got + 3), expected);
}

TEST_F(Uniform, RandomIntegerWithEqualBoundsConsumesNothing) {
  const auto expected = drawIntegers(4, 0, 1000);
  reseed();
  // One possible value needs no random bits, so the draws after the call must start where the
  // stream stood before it.
  mint lo = 17, out = 0;
  ASSERT_EQ(call("RandomInteger", {&lo, &lo}, &out), 0);
  EXPECT_EQ(out, 17);
  EXPECT_EQ(drawIntegers(4, 0, 1000), expected);
}

TEST_F(Uniform, RangeTensorErrors) {
  // A range tensor must have first dimension 2, elements to read, and an element type the draw can
  // use. Reals do not serve an integer draw, whereas integers do serve a real one.
  Owned three(newTensor<mint>({1, 2, 3}));
  Owned realRange(newTensor<mreal>({0.0, 1.0}));
  Owned scalar(newScalar<mint>(4));
  Owned shape(newTensor<mint>({2}));
  MTensor out = nullptr;
  mint i = 0;
  mreal r = 0;
  EXPECT_EQ(call("RandomInteger", {three.address()}, &i), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomInteger", {realRange.address()}, &i), TALVEX_ERR_TYPE);
  EXPECT_EQ(call("RandomReal", {three.address()}, &r), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomIntegers", {three.address(), shape.address()}, &out), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomReals", {three.address(), shape.address()}, &out), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomInteger", {scalar.address()}, &i), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(out, nullptr);
  // First dimension 2 but no elements: there is no lo or hi to read.
  Owned hollow(newTensor<mint>({}, {2, 0}));
  Owned hollowReals(newTensor<mreal>({}, {2, 0}));
  Owned hollowComplexes(newTensor<mcomplex>({}, {2, 0}));
  mcomplex z{};
  EXPECT_EQ(call("RandomInteger", {hollow.address()}, &i), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomReal", {hollowReals.address()}, &r), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomComplex", {hollowComplexes.address()}, &z), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomIntegers", {hollow.address(), shape.address()}, &out),
            TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(out, nullptr);
}

TEST_F(Uniform, RandomIntegersShapesAndReuse) {
  const auto expected = drawIntegers(6, 1, 6);
  reseed();
  mint lo = 1, hi = 6;
  Owned shape(newTensor<mint>({2, 3}));
  Owned out(
      newTensor<mreal>({1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5}));  // reused, other type and shape
  ASSERT_EQ(call("RandomIntegers", {&lo, &hi, shape.address()}, out.address()), 0);
  // The eight reals passed in as the old result must not fix the type or the size: six integers in
  // a 2 by 3 tensor come back.
  EXPECT_EQ(typeOf(out.get()), TALVEX_TYPE_INTEGER);
  EXPECT_EQ(dimsOf(out.get()), (std::vector<mint>{2, 3}));
  EXPECT_EQ(valuesOf<mint>(out.get()), expected);
  // The range form, and a dimensions tensor that is also the result.
  Owned range(newTensor<mint>({6, 1}));
  reseed();
  // One tensor is both the dimensions and the result, so 2 and 3 have to be read out before its
  // two elements give way to six draws. The handle stays valid, since shape is read again
  // afterwards.
  MTensor same = shape.get();
  ASSERT_EQ(call("RandomIntegers", {range.address(), shape.address()}, &same), 0);
  EXPECT_EQ(valuesOf<mint>(shape.get()), expected);
}

TEST_F(Uniform, RandomIntegersDimensionErrors) {
  mint lo = 0, hi = 3;
  Owned negative(newTensor<mint>({2, -1}));
  Owned matrix(newTensor<mint>({1, 2, 3, 4}, {2, 2}));
  Owned realShape(newTensor<mreal>({2.0}));
  MTensor out = nullptr;
  EXPECT_EQ(call("RandomIntegers", {&lo, &hi, negative.address()}, &out), TENSOR_ERR_EXTENT);
  // The dimensions must be a vector of integers: a matrix fails on rank, reals fail on type even
  // when the value is whole.
  EXPECT_EQ(call("RandomIntegers", {&lo, &hi, matrix.address()}, &out), TALVEX_ERR_RANK);
  EXPECT_EQ(call("RandomIntegers", {&lo, &hi, realShape.address()}, &out), TALVEX_ERR_TYPE);
  EXPECT_EQ(out, nullptr);
  // No elements: an empty tensor, and nothing drawn.
  const auto expected = drawIntegers(4, 0, 99);
  reseed();
  Owned zero(newTensor<mint>({3, 0}));
  Owned empty;
  ASSERT_EQ(call("RandomIntegers", {&lo, &hi, zero.address()}, empty.address()), 0);
  EXPECT_EQ(dimsOf(empty.get()), (std::vector<mint>{3, 0}));
  EXPECT_EQ(drawIntegers(4, 0, 99), expected);
  // Thirty-three ones describe a single element, so the size is no obstacle and the rank alone is
  // refused.
  std::vector<mint> tooLong(33, 1);
  Owned longShape(newTensor<mint>(tooLong));
  EXPECT_EQ(call("RandomIntegers", {&lo, &hi, longShape.address()}, &out), TENSOR_ERR_RANK);
  EXPECT_EQ(out, nullptr);
}

TEST_F(Uniform, RandomRealsFollowTheStreamOnHalfOpenRange) {
  // Bounds in falling order keep their roles: 2.0 can be drawn and -3.0 cannot, as 2 - 5u shows
  // for u in [0, 1).
  const auto expected = drawReals(7, 2.0, -3.0);
  reseed();
  mreal lo = 2.0, hi = -3.0, one = 0;
  Owned shape(newTensor<mint>({7}));
  Owned range(newTensor<mreal>({2.0, -3.0}));
  Owned out;
  ASSERT_EQ(call("RandomReal", {range.address()}, &one), 0);
  EXPECT_EQ(one, expected[0]);
  reseed();
  ASSERT_EQ(call("RandomReals", {&lo, &hi, shape.address()}, out.address()), 0);
  EXPECT_EQ(valuesOf<mreal>(out.get()), expected);
  for (mreal v : expected) EXPECT_TRUE(v <= 2.0 && v > -3.0);
  // An integer range tensor serves a real draw.
  Owned intRange(newTensor<mint>({0, 1}));
  ASSERT_EQ(call("RandomReal", {intRange.address()}, &one), 0);
  EXPECT_TRUE(one >= 0.0 && one < 1.0);
}

TEST_F(Uniform, OverflowingRealRange) {
  mreal lo = 0.0, hi = 1e308, one = -1;
  Owned shape(newTensor<mint>({3}));
  Owned out;
  EXPECT_EQ(call("RandomReal", {&lo, &hi}, &one), TALVEX_NAMED_ERR_OVERFLOW);
  EXPECT_EQ(call("RandomReals", {&lo, &hi, shape.address()}, out.address()), TALVEX_ERR_NUMERICAL);
}

TEST_F(Uniform, RandomComplexesDrawRealPartsFirst) {
  std::vector<mcomplex> expected(5);
  // The arguments are the real and imaginary part of one corner, then of the other: real parts lie
  // in [0, 1), imaginary parts in [10, 11).
  ASSERT_EQ(UniformRandomMComplexes(expected.data(), 5, 0.0, 10.0, 1.0, 11.0), 0);
  reseed();
  mcomplex z1{0.0, 10.0}, z2{1.0, 11.0}, one{};
  Owned range(newTensor<mcomplex>({z1, z2}));
  Owned shape(newTensor<mint>({5}));
  Owned out;
  ASSERT_EQ(call("RandomComplexes", {&z1, &z2, shape.address()}, out.address()), 0);
  const auto got = valuesOf<mcomplex>(out.get());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(got[i].re, expected[i].re);
    EXPECT_EQ(got[i].im, expected[i].im);
    EXPECT_TRUE(got[i].re >= 0.0 && got[i].re < 1.0 && got[i].im >= 10.0 && got[i].im < 11.0);
  }
  reseed();
  ASSERT_EQ(call("RandomComplex", {range.address()}, &one), 0);
  // The scalar is compared with a fresh draw of one, not with expected[0]. With real parts drawn
  // first, element 0 of five has the first and the sixth uniform, while a single value has the
  // first and the second.
  std::vector<mcomplex> single(1);
  reseed();
  ASSERT_EQ(UniformRandomMComplexes(single.data(), 1, 0.0, 10.0, 1.0, 11.0), 0);
  EXPECT_EQ(one.re, single[0].re);
  EXPECT_EQ(one.im, single[0].im);
}

TEST_F(Uniform, TensorAllocationFailureLeaksNothing) {
  mint lo = 0, hi = 9;
  mreal rlo = 0, rhi = 1;
  mcomplex z1{0, 0}, z2{1, 1};
  Owned shape(newTensor<mint>({4, 5}));
  struct Case {
    const char *name;
    std::vector<void *> args;
  };
  const Case cases[] = {{"RandomIntegers", {&lo, &hi, shape.address()}},
                        {"RandomReals", {&rlo, &rhi, shape.address()}},
                        {"RandomComplexes", {&z1, &z2, shape.address()}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The complex draw's temporary array failing is a failed draw.
    EXPECT_LE(walkResult([&](MTensor *out) { return call(c.name, c.args, out); },
                         {TENSOR_ERR_SIZE, TALVEX_ERR_NUMERICAL}),
              20);
  }
}

// ---- choice ----

class Choice : public NamedRandom {};

TEST_F(Choice, ScalarFromAVectorOfEachType) {
  Owned iv(newTensor<mint>({10, 20, 30, 40}));
  Owned rv(newTensor<mreal>({0.5, 1.5, 2.5}));
  Owned cv(newTensor<mcomplex>({{1, 2}, {3, 4}}));
  // Indices are drawn from 1 to the length, one per call, so the three expected indices are drawn
  // in the order of the calls below and with their ranges.
  const auto idx = drawIntegers(1, 1, 4);
  const auto idr = drawIntegers(1, 1, 3);
  const auto idc = drawIntegers(1, 1, 2);
  reseed();
  mint i = 0;
  mreal r = 0;
  mcomplex z{};
  ASSERT_EQ(call("RandomChoice", {iv.address()}, &i), 0);
  ASSERT_EQ(call("RandomChoice", {rv.address()}, &r), 0);
  ASSERT_EQ(call("RandomChoice", {cv.address()}, &z), 0);
  // The lists are laid out so that a value tells its index: index 3 gives 30 in the integers and
  // 2.5 in the reals, and index 2 gives 3 as a real part.
  EXPECT_EQ(i, 10 * idx[0]);
  EXPECT_EQ(r, idr[0] - 0.5);
  EXPECT_EQ(z.re, 2 * idc[0] - 1);
}

TEST_F(Choice, RowsOfAMatrix) {
  // Row r holds 2r - 1 and 2r, so one drawn row number predicts a whole row: r = 3 gives 5 and 6.
  Owned m(newTensor<mreal>({1, 2, 3, 4, 5, 6}, {3, 2}));
  Owned four(newTensor<mint>({4}));
  Owned twoByTwo(newTensor<mint>({2, 2}));
  const auto one = drawIntegers(1, 1, 3);
  const auto rows = drawIntegers(4, 1, 3);
  const auto more = drawIntegers(4, 1, 3);
  reseed();
  Owned row, out, square;
  ASSERT_EQ(call("RandomChoice", {m.address()}, row.address()), 0);
  EXPECT_EQ(dimsOf(row.get()), (std::vector<mint>{2}));
  EXPECT_EQ(valuesOf<mreal>(row.get()), (std::vector<mreal>{2.0 * one[0] - 1, 2.0 * one[0]}));
  ASSERT_EQ(call("RandomChoice", {m.address(), four.address()}, out.address()), 0);
  EXPECT_EQ(dimsOf(out.get()), (std::vector<mint>{4, 2}));
  ASSERT_EQ(call("RandomChoice", {m.address(), twoByTwo.address()}, square.address()), 0);
  // The dimensions asked for come first and the row's own length follows: {2, 2} over rows of 2
  // gives {2, 2, 2}.
  EXPECT_EQ(dimsOf(square.get()), (std::vector<mint>{2, 2, 2}));
  const auto a = valuesOf<mreal>(out.get()), b = valuesOf<mreal>(square.get());
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(a[2 * k], 2.0 * rows[k] - 1);
    EXPECT_EQ(a[2 * k + 1], 2.0 * rows[k]);
    EXPECT_EQ(b[2 * k], 2.0 * more[k] - 1);
  }
  EXPECT_EQ(valuesOf<mreal>(m.get()), (std::vector<mreal>{1, 2, 3, 4, 5, 6}));  // left as found
}

TEST_F(Choice, ListThatIsAlsoTheResult) {
  Owned list(newTensor<mint>({7, 8, 9}));
  Owned dims(newTensor<mint>({5}));
  const auto idx = drawIntegers(5, 1, 3);
  reseed();
  // The list is overwritten by its own choice and grows from three elements to five, so elements
  // have to be copied out before the tensor is changed. Index i stands for the value 6 + i.
  MTensor same = list.get();
  ASSERT_EQ(call("RandomChoice", {list.address(), dims.address()}, &same), 0);
  EXPECT_EQ(same, list.get());
  std::vector<mint> expected;
  for (mint i : idx) expected.push_back(6 + i);
  EXPECT_EQ(valuesOf<mint>(list.get()), expected);
}

TEST_F(Choice, Errors) {
  Owned empty(newTensor<mint>({}, {0}));
  Owned scalar(newScalar<mint>(3));
  Owned list(newTensor<mint>({1, 2}));
  Owned negative(newTensor<mint>({-2}));
  // The product is 2^32, which becomes 0 in 32-bit arithmetic; it has to be refused as too large
  // instead of passing for an empty result.
  Owned huge(newTensor<mint>({65536, 65536}));
  mint i = 0;
  MTensor out = nullptr;
  EXPECT_EQ(call("RandomChoice", {empty.address()}, &i), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomChoice", {scalar.address()}, &i), TALVEX_ERR_NUMERICAL);
  // A negative extent is answered here with the numerical code, where the uniform tensor draws
  // answer with the extent code.
  EXPECT_EQ(call("RandomChoice", {list.address(), negative.address()}, &out), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomChoice", {list.address(), huge.address()}, &out), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(out, nullptr);
}

// Frequencies of a uniform choice among 8 values: chi-square with 7
// degrees of freedom stays far below 40 (p < 1e-5) for a sound draw.
TEST_F(Choice, UniformFrequencies) {
  Owned list(newTensor<mint>({0, 1, 2, 3, 4, 5, 6, 7}));
  Owned dims(newTensor<mint>({80000}));
  Owned out;
  ASSERT_EQ(call("RandomChoice", {list.address(), dims.address()}, out.address()), 0);
  std::vector<double> count(8, 0.0);
  for (mint v : valuesOf<mint>(out.get())) count[v] += 1;
  double chi = 0;
  // Each of the eight bins expects 80000 / 8 = 10000 hits; a bin with 10200 adds 200 * 200 / 10000
  // = 4.
  for (double c : count) chi += (c - 10000.0) * (c - 10000.0) / 10000.0;
  EXPECT_LT(chi, 40.0);
}

// Reference for weighted draws: index of the first running sum above u.
std::vector<mint> weightedReference(const std::vector<mreal> &w, mint n) {
  std::vector<mreal> c;
  mreal s = 0;
  // Running sums: weights 1, 0, 3, 0.5, 2 give 1, 1, 4, 4.5, 6.5. A zero weight repeats the sum
  // before it.
  for (mreal x : w) c.push_back(s += x);
  std::vector<mint> out;
  // With u = 1 the strict comparison passes over both sums equal to 1 and stops at 4, so a zero
  // weight is never picked. u is below the last sum s, which ends the search; i + 1 makes the
  // index one-based.
  for (mreal u : drawReals(n, 0.0, s)) {
    mint i = 0;
    while (!(u < c[i])) ++i;
    out.push_back(i + 1);
  }
  return out;
}

TEST_F(Choice, WeightedFollowsRunningSums) {
  const std::vector<mreal> w = {1.0, 0.0, 3.0, 0.5, 2.0};
  const auto expected = weightedReference(w, 50);
  reseed();
  Owned list(newTensor<mint>({1, 2, 3, 4, 5}));
  Owned weights(newTensor<mreal>(w));
  Owned dims(newTensor<mint>({50}));
  Owned out;
  ASSERT_EQ(call("RandomChoiceWeights", {list.address(), weights.address(), dims.address()},
                 out.address()),
            0);
  EXPECT_EQ(valuesOf<mint>(out.get()), expected);
  mint one = 0;
  reseed();
  const auto first = weightedReference(w, 1);
  reseed();
  ASSERT_EQ(call("RandomChoiceWeights", {list.address(), weights.address()}, &one), 0);
  EXPECT_EQ(one, first[0]);
}

TEST_F(Choice, WeightedFrequencies) {
  Owned list(newTensor<mint>({0, 1, 2}));
  Owned weights(newTensor<mint>({1, 0, 3}));  // integer weights are accepted
  Owned dims(newTensor<mint>({40000}));
  Owned out;
  ASSERT_EQ(call("RandomChoiceWeights", {list.address(), weights.address(), dims.address()},
                 out.address()),
            0);
  std::vector<double> count(3, 0.0);
  for (mint v : valuesOf<mint>(out.get())) count[v] += 1;
  // A zero weight must never be hit, so this count is exact and stays out of the chi-square, where
  // its expected count of 0 would divide by zero.
  EXPECT_EQ(count[1], 0.0);
  const double chi = (count[0] - 10000) * (count[0] - 10000) / 10000 +
                     (count[2] - 30000) * (count[2] - 30000) / 30000;
  EXPECT_LT(chi, 25.0);
}

struct WeightCase {
  std::vector<mreal> weights;
  mint rc;
};

TEST_F(Choice, UnusableWeights) {
  const mreal nan = std::numeric_limits<mreal>::quiet_NaN();
  // Choice and sample share the refusals: a negative weight, a zero total or a NaN answers -1, a
  // total past the largest double (2e308) the overflow code, and a length other than the list's
  // the dimension code.
  const WeightCase cases[] = {
      {{-1.0, 2.0}, -1}, {{0.0, 0.0}, -1}, {{1.0, nan}, -1},
      {{1e308, 1e308}, TALVEX_NAMED_ERR_OVERFLOW}, {{1.0, 2.0, 3.0}, TALVEX_ERR_DIMENSION},
  };
  Owned list(newTensor<mint>({1, 2}));
  for (const WeightCase &c : cases) {
    Owned weights(newTensor<mreal>(c.weights));
    mint one = 0;
    MTensor out = nullptr;
    EXPECT_EQ(call("RandomChoiceWeights", {list.address(), weights.address()}, &one), c.rc);
    EXPECT_EQ(call("RandomSampleWeights", {list.address(), weights.address()}, &out), c.rc);
    EXPECT_EQ(out, nullptr);
  }
  // No weights at all counts as unusable weights and answers -1, although the length also differs
  // from the list's two.
  Owned none(newTensor<mreal>({}, {0}));
  mint one = 0;
  EXPECT_EQ(call("RandomChoiceWeights", {list.address(), none.address()}, &one), -1);
  Owned matrixWeights(newTensor<mreal>({1, 1, 1, 1}, {2, 2}));
  EXPECT_EQ(call("RandomChoiceWeights", {list.address(), matrixWeights.address()}, &one),
            TALVEX_ERR_RANK);
  Owned complexWeights(newTensor<mcomplex>({{1, 0}, {1, 0}}));
  EXPECT_EQ(call("RandomChoiceWeights", {list.address(), complexWeights.address()}, &one),
            TALVEX_ERR_TYPE);
}

TEST_F(Choice, AllocationFailureLeaksNothing) {
  Owned list(newTensor<mreal>({1, 2, 3, 4, 5, 6}, {3, 2}));
  Owned weights(newTensor<mreal>({1, 2, 3}));
  Owned dims(newTensor<mint>({2, 2}));
  for (bool weighted : {false, true}) {
    SCOPED_TRACE(weighted ? "weighted" : "unweighted");
    // A failed gather answers 4, a missing index vector 403.
    EXPECT_LE(walkResult(
                  [&](MTensor *out) {
                    return weighted ? call("RandomChoiceWeights",
                                           {list.address(), weights.address(), dims.address()}, out)
                                    : call("RandomChoice", {list.address(), dims.address()}, out);
                  },
                  {TENSOR_ERR_SIZE, TALVEX_ERR_NUMERICAL}),
              20);
  }
}

// A draw count whose index array would not fit the address space is
// refused, not allocated short and then overrun (a 32-bit process).
// The index vector and the result follow the tensor core's size rules
// (at most 2^32 - 1 bytes), so a count it refuses is answered with its code
// at once, before any index is drawn or any array is made.
TEST_F(Choice, CountsTheTensorCoreRefusesAnswerItsCodeBeforeDrawing) {
  Owned pair(newTensor<mint>({1, 2}));
  Owned noRows(newTensor<mint>({}, {2, 0}));
  Owned rows(newTensor<mreal>({1, 2, 3, 4, 5, 6}, {2, 3}));
  // At four bytes an index, 2^30 indices need 2^32 bytes, one byte more than the limit.
  Owned indices(newTensor<mint>({1 << 30}));         // 2^32 bytes of indices
  Owned beyond(newTensor<mint>({1073741825}));       // 2^30 + 1 indices
  Owned almostAll(newTensor<mint>({2147483646}));    // indices over rows without elements
  // The index vector alone would fit at 1 GiB. The result would not: 2^28 rows of three 8-byte
  // reals make 6 GiB, so the result's size has to be checked before drawing as well.
  Owned manyRows(newTensor<mint>({1 << 28}));        // 2^28 indices, 6 GiB of rows
  struct Case {
    MTensor *list, *dims;
  };
  const Case cases[] = {{pair.address(), indices.address()},
                        {pair.address(), beyond.address()},
                        {noRows.address(), almostAll.address()},
                        {rows.address(), manyRows.address()}};
  const auto expected = drawIntegers(5, 0, 999999);
  for (const Case &c : cases) {
    reseed();
    const long before = talvex::mem::liveBlocks();
    Owned out;
    EXPECT_EQ(call("RandomChoice", {c.list, c.dims}, out.address()), TENSOR_ERR_SIZE);
    EXPECT_EQ(out.get(), nullptr);
    EXPECT_EQ(talvex::mem::liveBlocks(), before);
    EXPECT_EQ(drawIntegers(5, 0, 999999), expected);  // nothing was drawn
  }
}

// ---- sample ----

class Sample : public NamedRandom {};

// The partial shuffle, written out naively.
std::vector<mint> shuffleReference(mint n, mint k) {
  std::vector<mint> pool;
  for (mint i = 1; i <= n; ++i) pool.push_back(i);
  std::vector<mint> out;
  // The pool shrinks from the end: the last live element moves into the hole. From 1 2 3 4 5, j =
  // 1 yields 2 and leaves 1 5 3 4, so no element can come up twice.
  mint last = n - 1;
  for (mint i = 0; i < k; ++i) {
    const mint j = drawIntegers(1, 0, last)[0];
    out.push_back(pool[j]);
    pool[j] = pool[last--];
  }
  return out;
}

TEST_F(Sample, FullSampleIsAPermutationByPartialShuffle) {
  const auto expected = shuffleReference(5, 5);
  reseed();
  Owned list(newTensor<mint>({1, 2, 3, 4, 5}));
  Owned out;
  ASSERT_EQ(call("RandomSample", {list.address()}, out.address()), 0);
  EXPECT_EQ(valuesOf<mint>(out.get()), expected);
  auto sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<mint>{1, 2, 3, 4, 5}));
}

TEST_F(Sample, FewOfManyRejectRepeats) {
  // 3 of 1000 takes the set: draw what is missing, drop repeats. With a
  // range of 4 values repeats are common, so the reference models them.
  std::vector<mint> listValues(1000);
  // The list runs from 5000, so a one-based index v stands for the value v + 4999.
  for (mint i = 0; i < 1000; ++i) listValues[i] = 5000 + i;
  Owned list(newTensor<mint>(listValues));
  for (umint s = 1; s <= 20; ++s) {
    reseed(s);
    std::vector<mint> expected;
    std::set<mint> seen;
    // Each pass asks for as many indices as are still missing. When three draws hold one repeat,
    // the next pass draws a single index; drawing a full three again would use more of the stream
    // and disagree.
    while (expected.size() < 3) {
      for (mint v : drawIntegers(3 - static_cast<mint>(expected.size()), 1, 1000))
        if (seen.insert(v).second) expected.push_back(v + 4999);
    }
    reseed(s);
    mint k = 3;
    Owned out;
    ASSERT_EQ(call("RandomSample", {list.address(), &k}, out.address()), 0);
    EXPECT_EQ(valuesOf<mint>(out.get()), expected);
  }
}

TEST_F(Sample, SetPathWithManyRepeats) {
  // 10 of 100 is still the set path (10 = floor(100/10)); the result is a
  // set of distinct list elements.
  std::vector<mint> values(100);
  for (mint i = 0; i < 100; ++i) values[i] = i;
  Owned list(newTensor<mint>(values));
  mint k = 10;
  // Ten draws from 100 are all different with probability about 0.63, so among fifty seeds many
  // can be expected to need a further pass.
  for (umint s = 1; s <= 50; ++s) {
    reseed(s);
    Owned out;
    ASSERT_EQ(call("RandomSample", {list.address(), &k}, out.address()), 0);
    const auto v = valuesOf<mint>(out.get());
    EXPECT_EQ(std::set<mint>(v.begin(), v.end()).size(), 10u);
  }
}

TEST_F(Sample, CountsAndRows) {
  Owned m(newTensor<mint>({1, 2, 3, 4, 5, 6}, {3, 2}));
  mint k = 2, tooMany = 4, negative = -1, zero = 0;
  Owned out, empty;
  ASSERT_EQ(call("RandomSample", {m.address(), &k}, out.address()), 0);
  EXPECT_EQ(dimsOf(out.get()), (std::vector<mint>{2, 2}));
  const auto v = valuesOf<mint>(out.get());
  // Rows start with 1, 3 or 5: different first elements mean the rows were not repeated, and a
  // second element one higher means a row was copied whole.
  EXPECT_NE(v[0], v[2]);
  EXPECT_EQ(v[1], v[0] + 1);
  EXPECT_EQ(call("RandomSample", {m.address(), &tooMany}, out.address()), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomSample", {m.address(), &negative}, out.address()), TALVEX_ERR_NUMERICAL);
  Owned zs(newTensor<mcomplex>({{1, -1}, {2, -2}, {3, -3}}));
  Owned perm;
  ASSERT_EQ(call("RandomSample", {zs.address()}, perm.address()), 0);
  std::set<mreal> res;
  for (const mcomplex &z : valuesOf<mcomplex>(perm.get())) {
    // The imaginary part is the negated real part, so a value whose halves came from different
    // elements would show.
    EXPECT_EQ(z.im, -z.re);
    res.insert(z.re);
  }
  EXPECT_EQ(res, (std::set<mreal>{1, 2, 3}));
  ASSERT_EQ(call("RandomSample", {m.address(), &zero}, empty.address()), 0);
  // A count of zero succeeds, and the result is a plain empty vector, still of integer type: {0},
  // not {0, 2}.
  EXPECT_EQ(dimsOf(empty.get()), (std::vector<mint>{0}));
  EXPECT_EQ(typeOf(empty.get()), TALVEX_TYPE_INTEGER);
}

TEST_F(Sample, WeightedSumTreeSkipsZeroWeights) {
  Owned list(newTensor<mint>({10, 20, 30}));
  Owned weights(newTensor<mreal>({1.0, 0.0, 1.0}));
  mint k = 2;
  for (umint s = 1; s <= 30; ++s) {
    reseed(s);
    Owned out;
    ASSERT_EQ(call("RandomSampleWeights", {list.address(), weights.address(), &k}, out.address()),
              0);
    auto v = valuesOf<mint>(out.get());
    // Both positive weights must be picked whatever the draws are; only their order depends on the
    // seed, and sorting removes it.
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, (std::vector<mint>{10, 30}));
  }
  mint three = 3;
  Owned out;
  // More distinct indices than positive weights can never be drawn.
  EXPECT_EQ(call("RandomSampleWeights", {list.address(), weights.address(), &three}, out.address()),
            TALVEX_ERR_NUMERICAL);
  // Without a count the whole list is asked for, three of three, which fails for the same reason.
  EXPECT_EQ(call("RandomSampleWeights", {list.address(), weights.address()}, out.address()),
            TALVEX_ERR_NUMERICAL);
}

// The first pick of a weighted sample follows the weights; the sum tree
// (k = 2 of 8) and the rejection path (k = 1 of 20) both.
TEST_F(Sample, WeightedFirstPickFrequencies) {
  for (mint m : {8, 20}) {
    std::vector<mint> values(static_cast<std::size_t>(m));
    std::vector<mreal> w(static_cast<std::size_t>(m));
    double total = 0;
    for (mint i = 0; i < m; ++i) {
      values[i] = i;
      w[i] = 1.0 + i % 4;
      total += w[i];
    }
    Owned list(newTensor<mint>(values));
    Owned weights(newTensor<mreal>(w));
    mint k = m == 8 ? 2 : 1;
    std::vector<double> count(static_cast<std::size_t>(m), 0.0);
    constexpr int kTrials = 20000;
    for (int t = 0; t < kTrials; ++t) {
      Owned out;
      ASSERT_EQ(call("RandomSampleWeights", {list.address(), weights.address(), &k}, out.address()),
                0);
      const auto v = valuesOf<mint>(out.get());
      if (k == 2) {
        ASSERT_NE(v[0], v[1]);
      }
      // Just the first pick is counted, since the second is drawn from the weights that remain and
      // so follows another distribution.
      count[v[0]] += 1;
    }
    double chi = 0;
    for (mint i = 0; i < m; ++i) {
      // For m = 8 the weights sum to 20, so a weight of 1 expects 20000 * 1 / 20 = 1000 hits. The
      // limit below is 3m: 24 for 7 degrees of freedom and 60 for 19.
      const double e = kTrials * w[i] / total;
      chi += (count[i] - e) * (count[i] - e) / e;
    }
    EXPECT_LT(chi, 3.0 * m) << m;
  }
}

// The sum tree, written out as a scan: with integer weights every partial
// sum is exact, so the scan's first remaining index whose running sum
// reaches x is the leaf the tree descends to.
TEST_F(Sample, WeightedSumTreeMatchesAScan) {
  const std::vector<mreal> w = {3, 1, 4, 1, 5, 9, 2, 6, 0, 5};
  Owned list(newTensor<mint>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  Owned weights(newTensor<mreal>(w));
  mint k = 6;
  for (umint s = 1; s <= 30; ++s) {
    reseed(s);
    // A picked index has its weight set to 0 in this copy, which keeps it from being drawn again
    // and lowers the total for the next pick.
    std::vector<mreal> left = w;
    std::vector<mint> expected;
    for (mreal u : drawReals(k)) {
      mreal total = 0;
      for (mreal x : left) total += x;
      // The weights first sum to 36, so u = 0.5 gives x = 18; the sums run 3, 4, 8, 9, 14, 23 and
      // stop at index 5. Its 9 is then removed and the next pick scales by 27.
      const mreal x = u * total;
      mreal run = 0;
      std::size_t i = 0;
      for (;; ++i) {
        run += left[i];
        // The weight test matters when x is 0: a leading index already picked leaves the run at 0,
        // which reaches x, and would be taken twice.
        if (left[i] > 0 && run >= x) break;
      }
      expected.push_back(static_cast<mint>(i));
      left[i] = 0;
    }
    reseed(s);
    Owned out;
    ASSERT_EQ(call("RandomSampleWeights", {list.address(), weights.address(), &k}, out.address()),
              0);
    EXPECT_EQ(valuesOf<mint>(out.get()), expected) << s;
  }
}

// The rejection form: each pass draws as many weighted indices as are
// missing and keeps the new ones.
TEST_F(Sample, WeightedRejectionMatchesPasses) {
  std::vector<mreal> w(50);
  std::vector<mint> values(50);
  for (mint i = 0; i < 50; ++i) {
    // Small whole weights in the cycle 1, 3, 5, 2, 4 keep the running sums exact, and values[i] =
    // i + 1 equals the one-based index the reference returns.
    w[i] = 1 + (i * 7) % 5;
    values[i] = i + 1;
  }
  Owned list(newTensor<mint>(values));
  Owned weights(newTensor<mreal>(w));
  mint k = 5;
  for (umint s = 1; s <= 20; ++s) {
    reseed(s);
    std::vector<mint> expected;
    std::set<mint> seen;
    // A repeat is dropped and not redrawn on the spot; the shortfall is drawn together in the next
    // pass, which fixes the order in which the stream is used.
    while (expected.size() < 5)
      for (mint v : weightedReference(w, 5 - static_cast<mint>(expected.size())))
        if (seen.insert(v).second) expected.push_back(v);
    reseed(s);
    Owned out;
    ASSERT_EQ(call("RandomSampleWeights", {list.address(), weights.address(), &k}, out.address()),
              0);
    EXPECT_EQ(valuesOf<mint>(out.get()), expected) << s;
  }
}

TEST_F(Sample, WeightedRejectionDistinctAndPositive) {
  std::vector<mint> values(200);
  std::vector<mreal> w(200);
  for (mint i = 0; i < 200; ++i) {
    values[i] = i;
    // Every third weight is zero, which leaves 133 of 200 to draw from; since each value is its
    // index, a multiple of 3 in the result is an index of weight zero.
    w[i] = i % 3 == 0 ? 0.0 : 1.0;
  }
  Owned list(newTensor<mint>(values));
  Owned weights(newTensor<mreal>(w));
  mint k = 20;
  for (umint s = 1; s <= 20; ++s) {
    reseed(s);
    Owned out;
    ASSERT_EQ(call("RandomSampleWeights", {list.address(), weights.address(), &k}, out.address()),
              0);
    const auto v = valuesOf<mint>(out.get());
    EXPECT_EQ(std::set<mint>(v.begin(), v.end()).size(), 20u);
    for (mint x : v) EXPECT_NE(x % 3, 0);
  }
}

// A positive weight too small to move the running sum (1 + 1e-20 == 1)
// can never be drawn, so it counts as zero: asking for it among the
// distinct indices answers 4 at once, before any draw, in the sum tree
// (2 of 2) and in the rejection form (2 of 20), which would otherwise draw
// for ever. Run in a child process with an alarm so a hang fails the test.
TEST_F(Sample, WeightLostInTheRunningSumCountsAsZero) {
  std::vector<mreal> w(20, 0.0);
  w[0] = 1.0;
  w[1] = 1e-20;
  std::vector<mint> values(20);
  for (mint i = 0; i < 20; ++i) values[i] = i;
  Owned list(newTensor<mint>(values));
  Owned weights(newTensor<mreal>(w));
  Owned shortList(newTensor<mint>({0, 1}));
  Owned shortWeights(newTensor<mreal>({1.0, 1e-20}));
  mint two = 2;
  const auto expected = drawIntegers(4, 0, 1000);
  reseed();
  Owned out;
  EXPECT_EQ(call("RandomSampleWeights", {shortList.address(), shortWeights.address(), &two},
                 out.address()),
            TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(drawIntegers(4, 0, 1000), expected);
  // In this style the child process starts the test program anew and runs this test up to the
  // statement, instead of carrying on from a fork that has just the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child leaves with 0 when the refusal is the expected one. A call still running after ten
  // seconds is ended by the alarm signal, which is not an exit with code 0, so the test fails.
  EXPECT_EXIT(
      {
        alarm(10);
        MTensor r = nullptr;
        const mint rc = call("RandomSampleWeights", {list.address(), weights.address(), &two}, &r);
        std::_Exit(rc == TALVEX_ERR_NUMERICAL ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Sample, AllocationFailureLeaksNothing) {
  std::vector<mint> values(1000);
  for (mint i = 0; i < 1000; ++i) values[i] = i;
  Owned big(newTensor<mint>(values));
  Owned small(newTensor<mint>({1, 2, 3, 4, 5}));
  std::vector<mreal> w(1000, 1.0);
  Owned bigWeights(newTensor<mreal>(w));
  Owned smallWeights(newTensor<mreal>({1, 2, 3, 4, 5}));
  mint three = 3, four = 4;
  struct Case {
    const char *name;
    std::vector<void *> args;
  };
  const Case cases[] = {
      {"RandomSample", {big.address(), &three}},                            // set
      {"RandomSample", {small.address(), &four}},                           // shuffle
      {"RandomSampleWeights", {big.address(), bigWeights.address(), &three}},      // rejection
      {"RandomSampleWeights", {small.address(), smallWeights.address(), &four}},   // sum tree
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(walkResult([&](MTensor *out) { return call(c.name, c.args, out); },
                         {TENSOR_ERR_SIZE}),
              40);
  }
}

// ---- seeding and blocks ----

class State : public NamedRandom {};

TEST_F(State, SeedRandomTwiceReproduces) {
  mreal lo = 0, hi = 1;
  Owned dims(newTensor<mint>({300}));
  // Both method codes are seeded twice with the same seed. The second SeedRandom has to undo the
  // 300 draws in between; a neighbouring seed must then give other values.
  for (mint code : {1, 3}) {
    mint seed = 1234;
    Owned first, second, other;
    ASSERT_EQ(call("SeedRandom", {&code, &seed}, nullptr), 0);
    ASSERT_EQ(call("RandomReals", {&lo, &hi, dims.address()}, first.address()), 0);
    ASSERT_EQ(call("SeedRandom", {&code, &seed}, nullptr), 0);
    ASSERT_EQ(call("RandomReals", {&lo, &hi, dims.address()}, second.address()), 0);
    EXPECT_EQ(valuesOf<mreal>(second.get()), valuesOf<mreal>(first.get())) << code;
    seed = 1235;
    ASSERT_EQ(call("SeedRandom", {&code, &seed}, nullptr), 0);
    ASSERT_EQ(call("RandomReals", {&lo, &hi, dims.address()}, other.address()), 0);
    EXPECT_NE(valuesOf<mreal>(other.get()), valuesOf<mreal>(first.get())) << code;
  }
}

TEST_F(State, SeedRandomWithoutSeedChangesNothing) {
  Owned list(newTensor<mint>({1}));
  const auto expected = drawIntegers(50, 0, 999999);
  reseed();
  ASSERT_EQ(call("SeedRandom", {}, nullptr), 0);
  // Three answers for a code without a seed: 3 is already current, 2 is accepted and ignored, 7 is
  // refused. None of them may move the stream, which the final comparison checks for all at once.
  mint three = 3, seven = 7, two = 2;
  ASSERT_EQ(call("SeedRandom", {&three}, nullptr), 0);  // current already the twister
  ASSERT_EQ(call("SeedRandom", {&two}, nullptr), 0);    // no such method: nothing
  EXPECT_EQ(call("SeedRandom", {&seven}, nullptr), TALVEX_NAMED_ERR_ARGUMENTS);
  EXPECT_EQ(drawIntegers(50, 0, 999999), expected);
}

TEST_F(State, BlockRestoresTheStream) {
  const auto expected = drawIntegers(40, 0, 999999);
  reseed();
  ASSERT_EQ(call("BlockRandomBegin", {}, nullptr), 0);
  // Draws, a change of generator and a new seed: the end of the block has to bring back both the
  // generator and its position.
  drawIntegers(100, 0, 10);
  mint code = 1, seed = 99;
  ASSERT_EQ(call("SeedRandom", {&code, &seed}, nullptr), 0);
  drawIntegers(7, 0, 10);
  ASSERT_EQ(call("BlockRandomEnd", {}, nullptr), 0);
  EXPECT_EQ(drawIntegers(40, 0, 999999), expected);
}

// The first draw in a block makes a private copy of the shared generator.
// Every allocation of a draw inside a block is failed in turn: each failure
// answers the out-of-memory code, leaks nothing, and the block's end still
// restores the stream (a draw that went on with the shared generator would
// advance the snapshot too).
TEST_F(State, DrawsInABlockWithoutMemoryFailAndTheBlockStillRestores) {
  const auto expected = drawIntegers(5, 0, 999999);
  mint lo = 0, hi = 999999, got = -1;
  mreal rlo = 0, rhi = 1;
  mcomplex scalar{};  // room for any scalar result
  Owned dims(newTensor<mint>({3})), list(newTensor<mint>({5, 6, 7}));
  struct Draw {
    const char *name;
    std::vector<void *> args;
    bool tensor;
  };
  const Draw draws[] = {{"RandomInteger", {&lo, &hi}, false},
                        {"RandomReal", {&rlo, &rhi}, false},
                        {"RandomIntegers", {&lo, &hi, dims.address()}, true},
                        {"RandomReals", {&rlo, &rhi, dims.address()}, true},
                        {"RandomChoice", {list.address()}, false}};
  // Each run opens a block on a freshly seeded stream and closes it once the
  // draw is done; the stream is as before the block either way.
  struct BlockDraw {
    State &test;
    const Draw &d;
    const std::vector<mint> &expected;
    mcomplex &scalar;
    MTensor out = nullptr;
    long live = 0;
    void prepare() {
      reseed();
      // Counted before the block opens and compared in release() after it has closed, so memory
      // held by the block itself has to be given back too.
      live = talvex::mem::liveBlocks();
      out = nullptr;
      ASSERT_EQ(test.call("BlockRandomBegin", {}, nullptr), 0);
    }
    mint call() {
      // The cast gives both branches of the conditional one type; the two pointers differ
      // otherwise and would not compile together.
      return test.call(d.name, d.args, d.tensor ? static_cast<void *>(&out) : &scalar);
    }
    void expectUnchanged() { EXPECT_EQ(out, nullptr); }
    void release() {
      // The result goes first and the block closes next; only then can the live count match and
      // the stream be compared with the values drawn right after seeding.
      MTensor_delete(out);
      out = nullptr;
      ASSERT_EQ(test.call("BlockRandomEnd", {}, nullptr), 0);
      EXPECT_EQ(talvex::mem::liveBlocks(), live);
      EXPECT_EQ(drawIntegers(5, 0, 999999), expected);
    }
  };
  for (const Draw &d : draws) {
    SCOPED_TRACE(d.name);
    BlockDraw run{*this, d, expected, scalar};
    EXPECT_LE(walkAllocations(run, {TENSOR_ERR_SIZE}), 40);
  }
  // The primitive draw answers its own out-of-memory code, and no value.
  ASSERT_EQ(call("BlockRandomBegin", {}, nullptr), 0);
  got = -1;
  {
    talvex::mem::FailAllocationAfter fault(0);
    EXPECT_EQ(UniformRandomMIntegers(&got, 1, 0, 9), TALVEX_ERR_MEMORY);
  }
  EXPECT_EQ(got, -1);
  ASSERT_EQ(call("BlockRandomEnd", {}, nullptr), 0);
}

TEST_F(State, ScratchReleaseRestoresUnfinishedBlocks) {
  const auto expected = drawIntegers(30, 0, 999999);
  reseed();
  ASSERT_EQ(call("BlockRandomBegin", {}, nullptr), 0);
  // Two blocks are opened and one is closed, so the five draws after it belong to the outer block.
  // Releasing the scratch state has to close that one as well, back to the stream before the first
  // begin.
  ASSERT_EQ(call("BlockRandomBegin", {}, nullptr), 0);
  drawIntegers(11, 0, 10);
  ASSERT_EQ(call("BlockRandomEnd", {}, nullptr), 0);
  drawIntegers(5, 0, 10);
  lib->services->releaseScratchState(lib, 0);
  EXPECT_EQ(lib->scratch->randomBlocks, nullptr);
  EXPECT_EQ(drawIntegers(30, 0, 999999), expected);
}

TEST_F(State, EndWithoutBeginChangesNothing) {
  const auto expected = drawIntegers(20, 0, 999999);
  reseed();
  // An end without a begin is no error: it answers 0 and leaves the stream alone.
  ASSERT_EQ(call("BlockRandomEnd", {}, nullptr), 0);
  EXPECT_EQ(drawIntegers(20, 0, 999999), expected);
  // Called directly with no library data, which leaves nowhere to keep a block, so both answer an
  // error.
  EXPECT_EQ(namedFunction("BlockRandomEnd")(nullptr, 0, nullptr, nullptr), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(namedFunction("BlockRandomBegin")(nullptr, 0, nullptr, nullptr),
            TALVEX_ERR_NUMERICAL);
}

TEST_F(State, BlockBeginWithoutMemoryPushesNothing) {
  // The walk calls begin repeatedly while allocations fail. A failed begin must leave the block
  // list empty; release() does nothing, so the block from a successful begin stays open for the
  // end below to close.
  struct Begin {
    State &test;
    void prepare() {}
    mint call() { return test.call("BlockRandomBegin", {}, nullptr); }
    void expectUnchanged() { EXPECT_EQ(test.lib->scratch->randomBlocks, nullptr); }
    void release() {}
  } begin{*this};
  EXPECT_LE(walkAllocations(begin, {TALVEX_ERR_MEMORY}), 20);
  ASSERT_EQ(call("BlockRandomEnd", {}, nullptr), 0);
  EXPECT_EQ(lib->scratch->randomBlocks, nullptr);
}

}  // namespace
