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
#include "tests/random/random_named_support.hpp"

namespace {

using namespace talvex::rng::testing;

class Uniform : public NamedRandom {};

struct BadCount {
  const char *name;
  mint argc;
};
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
  Tensor range(ints({-5, 9}));
  mint got[3] = {};
  ASSERT_EQ(call("RandomInteger", {&lo, &hi}, &got[0]), 0);
  ASSERT_EQ(call("RandomInteger", {&range.t}, &got[1]), 0);
  ASSERT_EQ(call("RandomInteger", {&hi, &lo}, &got[2]), 0);
  EXPECT_EQ(std::vector<mint>(got, got + 3), expected);
}

TEST_F(Uniform, RandomIntegerWithEqualBoundsConsumesNothing) {
  const auto expected = drawIntegers(4, 0, 1000);
  reseed();
  mint lo = 17, out = 0;
  ASSERT_EQ(call("RandomInteger", {&lo, &lo}, &out), 0);
  EXPECT_EQ(out, 17);
  EXPECT_EQ(drawIntegers(4, 0, 1000), expected);
}

TEST_F(Uniform, RangeTensorErrors) {
  Tensor three(ints({1, 2, 3}));
  Tensor realRange(reals({0.0, 1.0}));
  Tensor scalar(scalarInt(4));
  Tensor shape(ints({2}));
  MTensor out = nullptr;
  mint i = 0;
  mreal r = 0;
  EXPECT_EQ(call("RandomInteger", {&three.t}, &i), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomInteger", {&realRange.t}, &i), TALVEX_ERR_TYPE);
  EXPECT_EQ(call("RandomReal", {&three.t}, &r), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomIntegers", {&three.t, &shape.t}, &out), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomReals", {&three.t, &shape.t}, &out), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomInteger", {&scalar.t}, &i), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(out, nullptr);
  // First dimension 2 but no elements: there is no lo or hi to read.
  Tensor hollow(ints({}, {2, 0}));
  Tensor hollowReals(reals({}, {2, 0}));
  Tensor hollowComplexes(complexes({}, {2, 0}));
  mcomplex z{};
  EXPECT_EQ(call("RandomInteger", {&hollow.t}, &i), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomReal", {&hollowReals.t}, &r), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomComplex", {&hollowComplexes.t}, &z), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomIntegers", {&hollow.t, &shape.t}, &out), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(out, nullptr);
}

TEST_F(Uniform, RandomIntegersShapesAndReuse) {
  const auto expected = drawIntegers(6, 1, 6);
  reseed();
  mint lo = 1, hi = 6;
  Tensor shape(ints({2, 3}));
  Tensor out(reals({1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5}));  // reused, other type and shape
  ASSERT_EQ(call("RandomIntegers", {&lo, &hi, &shape.t}, &out.t), 0);
  EXPECT_EQ(out.type(), TALVEX_TYPE_INTEGER);
  EXPECT_EQ(out.dims(), (std::vector<mint>{2, 3}));
  EXPECT_EQ(out.values<mint>(), expected);
  // The range form, and a dimensions tensor that is also the result.
  Tensor range(ints({6, 1}));
  reseed();
  MTensor same = shape.t;
  ASSERT_EQ(call("RandomIntegers", {&range.t, &shape.t}, &same), 0);
  EXPECT_EQ(shape.values<mint>(), expected);
}

TEST_F(Uniform, RandomIntegersDimensionErrors) {
  mint lo = 0, hi = 3;
  Tensor negative(ints({2, -1}));
  Tensor matrix(ints({1, 2, 3, 4}, {2, 2}));
  Tensor realShape(reals({2.0}));
  MTensor out = nullptr;
  EXPECT_EQ(call("RandomIntegers", {&lo, &hi, &negative.t}, &out), TENSOR_ERR_EXTENT);
  EXPECT_EQ(call("RandomIntegers", {&lo, &hi, &matrix.t}, &out), TALVEX_ERR_RANK);
  EXPECT_EQ(call("RandomIntegers", {&lo, &hi, &realShape.t}, &out), TALVEX_ERR_TYPE);
  EXPECT_EQ(out, nullptr);
  // No elements: an empty tensor, and nothing drawn.
  const auto expected = drawIntegers(4, 0, 99);
  reseed();
  Tensor zero(ints({3, 0}));
  Tensor empty;
  ASSERT_EQ(call("RandomIntegers", {&lo, &hi, &zero.t}, &empty.t), 0);
  EXPECT_EQ(empty.dims(), (std::vector<mint>{3, 0}));
  EXPECT_EQ(drawIntegers(4, 0, 99), expected);
  std::vector<mint> tooLong(33, 1);
  Tensor longShape(ints(tooLong));
  EXPECT_EQ(call("RandomIntegers", {&lo, &hi, &longShape.t}, &out), TENSOR_ERR_RANK);
  EXPECT_EQ(out, nullptr);
}

TEST_F(Uniform, RandomRealsFollowTheStreamOnHalfOpenRange) {
  const auto expected = drawReals(7, 2.0, -3.0);
  reseed();
  mreal lo = 2.0, hi = -3.0, one = 0;
  Tensor shape(ints({7}));
  Tensor range(reals({2.0, -3.0}));
  Tensor out;
  ASSERT_EQ(call("RandomReal", {&range.t}, &one), 0);
  EXPECT_EQ(one, expected[0]);
  reseed();
  ASSERT_EQ(call("RandomReals", {&lo, &hi, &shape.t}, &out.t), 0);
  EXPECT_EQ(out.values<mreal>(), expected);
  for (mreal v : expected) EXPECT_TRUE(v <= 2.0 && v > -3.0);
  // An integer range tensor serves a real draw.
  Tensor intRange(ints({0, 1}));
  ASSERT_EQ(call("RandomReal", {&intRange.t}, &one), 0);
  EXPECT_TRUE(one >= 0.0 && one < 1.0);
}

TEST_F(Uniform, OverflowingRealRange) {
  mreal lo = 0.0, hi = 1e308, one = -1;
  Tensor shape(ints({3}));
  Tensor out;
  EXPECT_EQ(call("RandomReal", {&lo, &hi}, &one), TALVEX_NAMED_ERR_OVERFLOW);
  EXPECT_EQ(call("RandomReals", {&lo, &hi, &shape.t}, &out.t), TALVEX_ERR_NUMERICAL);
}

TEST_F(Uniform, RandomComplexesDrawRealPartsFirst) {
  std::vector<mcomplex> expected(5);
  ASSERT_EQ(UniformRandomMComplexes(expected.data(), 5, 0.0, 10.0, 1.0, 11.0), 0);
  reseed();
  mcomplex z1{0.0, 10.0}, z2{1.0, 11.0}, one{};
  Tensor range(complexes({z1, z2}));
  Tensor shape(ints({5}));
  Tensor out;
  ASSERT_EQ(call("RandomComplexes", {&z1, &z2, &shape.t}, &out.t), 0);
  const auto got = out.values<mcomplex>();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(got[i].re, expected[i].re);
    EXPECT_EQ(got[i].im, expected[i].im);
    EXPECT_TRUE(got[i].re >= 0.0 && got[i].re < 1.0 && got[i].im >= 10.0 && got[i].im < 11.0);
  }
  reseed();
  ASSERT_EQ(call("RandomComplex", {&range.t}, &one), 0);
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
  Tensor shape(ints({4, 5}));
  struct Case {
    const char *name;
    std::vector<void *> args;
  };
  const Case cases[] = {{"RandomIntegers", {&lo, &hi, &shape.t}},
                        {"RandomReals", {&rlo, &rhi, &shape.t}},
                        {"RandomComplexes", {&z1, &z2, &shape.t}}};
  for (const Case &c : cases) {
    const long before = talvex::mem::liveBlocks();
    for (int k = 0;; ++k) {
      MTensor out = nullptr;
      mint rc;
      {
        talvex::mem::FailAllocationAfter fault(k);
        rc = call(c.name, c.args, &out);
      }
      MTensor_delete(out);
      ASSERT_EQ(talvex::mem::liveBlocks(), before) << c.name << " " << k;
      if (rc == 0) break;
      // The complex draw's temporary array failing is a failed draw.
      EXPECT_TRUE(rc == TENSOR_ERR_SIZE || rc == TALVEX_ERR_NUMERICAL) << c.name << " " << rc;
      ASSERT_LT(k, 20);
    }
  }
}

// ---- choice ----

class Choice : public NamedRandom {};

TEST_F(Choice, ScalarFromAVectorOfEachType) {
  Tensor iv(ints({10, 20, 30, 40}));
  Tensor rv(reals({0.5, 1.5, 2.5}));
  Tensor cv(complexes({{1, 2}, {3, 4}}));
  const auto idx = drawIntegers(1, 1, 4);
  const auto idr = drawIntegers(1, 1, 3);
  const auto idc = drawIntegers(1, 1, 2);
  reseed();
  mint i = 0;
  mreal r = 0;
  mcomplex z{};
  ASSERT_EQ(call("RandomChoice", {&iv.t}, &i), 0);
  ASSERT_EQ(call("RandomChoice", {&rv.t}, &r), 0);
  ASSERT_EQ(call("RandomChoice", {&cv.t}, &z), 0);
  EXPECT_EQ(i, 10 * idx[0]);
  EXPECT_EQ(r, idr[0] - 0.5);
  EXPECT_EQ(z.re, 2 * idc[0] - 1);
}

TEST_F(Choice, RowsOfAMatrix) {
  Tensor m(reals({1, 2, 3, 4, 5, 6}, {3, 2}));
  Tensor four(ints({4}));
  Tensor twoByTwo(ints({2, 2}));
  const auto one = drawIntegers(1, 1, 3);
  const auto rows = drawIntegers(4, 1, 3);
  const auto more = drawIntegers(4, 1, 3);
  reseed();
  Tensor row, out, square;
  ASSERT_EQ(call("RandomChoice", {&m.t}, &row.t), 0);
  EXPECT_EQ(row.dims(), (std::vector<mint>{2}));
  EXPECT_EQ(row.values<mreal>(), (std::vector<mreal>{2.0 * one[0] - 1, 2.0 * one[0]}));
  ASSERT_EQ(call("RandomChoice", {&m.t, &four.t}, &out.t), 0);
  EXPECT_EQ(out.dims(), (std::vector<mint>{4, 2}));
  ASSERT_EQ(call("RandomChoice", {&m.t, &twoByTwo.t}, &square.t), 0);
  EXPECT_EQ(square.dims(), (std::vector<mint>{2, 2, 2}));
  const auto a = out.values<mreal>(), b = square.values<mreal>();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(a[2 * k], 2.0 * rows[k] - 1);
    EXPECT_EQ(a[2 * k + 1], 2.0 * rows[k]);
    EXPECT_EQ(b[2 * k], 2.0 * more[k] - 1);
  }
  EXPECT_EQ(m.values<mreal>(), (std::vector<mreal>{1, 2, 3, 4, 5, 6}));  // left as found
}

TEST_F(Choice, ListThatIsAlsoTheResult) {
  Tensor list(ints({7, 8, 9}));
  Tensor dims(ints({5}));
  const auto idx = drawIntegers(5, 1, 3);
  reseed();
  MTensor same = list.t;
  ASSERT_EQ(call("RandomChoice", {&list.t, &dims.t}, &same), 0);
  EXPECT_EQ(same, list.t);
  std::vector<mint> expected;
  for (mint i : idx) expected.push_back(6 + i);
  EXPECT_EQ(list.values<mint>(), expected);
}

TEST_F(Choice, Errors) {
  Tensor empty(ints({}, {0}));
  Tensor scalar(scalarInt(3));
  Tensor list(ints({1, 2}));
  Tensor negative(ints({-2}));
  Tensor huge(ints({65536, 65536}));
  mint i = 0;
  MTensor out = nullptr;
  EXPECT_EQ(call("RandomChoice", {&empty.t}, &i), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomChoice", {&scalar.t}, &i), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomChoice", {&list.t, &negative.t}, &out), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomChoice", {&list.t, &huge.t}, &out), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(out, nullptr);
}

// Frequencies of a uniform choice among 8 values: chi-square with 7
// degrees of freedom stays far below 40 (p < 1e-5) for a sound draw.
TEST_F(Choice, UniformFrequencies) {
  Tensor list(ints({0, 1, 2, 3, 4, 5, 6, 7}));
  Tensor dims(ints({80000}));
  Tensor out;
  ASSERT_EQ(call("RandomChoice", {&list.t, &dims.t}, &out.t), 0);
  std::vector<double> count(8, 0.0);
  for (mint v : out.values<mint>()) count[v] += 1;
  double chi = 0;
  for (double c : count) chi += (c - 10000.0) * (c - 10000.0) / 10000.0;
  EXPECT_LT(chi, 40.0);
}

// Reference for weighted draws: index of the first running sum above u.
std::vector<mint> weightedReference(const std::vector<mreal> &w, mint n) {
  std::vector<mreal> c;
  mreal s = 0;
  for (mreal x : w) c.push_back(s += x);
  std::vector<mint> out;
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
  Tensor list(ints({1, 2, 3, 4, 5}));
  Tensor weights(reals(w));
  Tensor dims(ints({50}));
  Tensor out;
  ASSERT_EQ(call("RandomChoiceWeights", {&list.t, &weights.t, &dims.t}, &out.t), 0);
  EXPECT_EQ(out.values<mint>(), expected);
  mint one = 0;
  reseed();
  const auto first = weightedReference(w, 1);
  reseed();
  ASSERT_EQ(call("RandomChoiceWeights", {&list.t, &weights.t}, &one), 0);
  EXPECT_EQ(one, first[0]);
}

TEST_F(Choice, WeightedFrequencies) {
  Tensor list(ints({0, 1, 2}));
  Tensor weights(ints({1, 0, 3}));  // integer weights are accepted
  Tensor dims(ints({40000}));
  Tensor out;
  ASSERT_EQ(call("RandomChoiceWeights", {&list.t, &weights.t, &dims.t}, &out.t), 0);
  std::vector<double> count(3, 0.0);
  for (mint v : out.values<mint>()) count[v] += 1;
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
  const WeightCase cases[] = {
      {{-1.0, 2.0}, -1}, {{0.0, 0.0}, -1}, {{1.0, nan}, -1},
      {{1e308, 1e308}, TALVEX_NAMED_ERR_OVERFLOW}, {{1.0, 2.0, 3.0}, TALVEX_ERR_DIMENSION},
  };
  Tensor list(ints({1, 2}));
  for (const WeightCase &c : cases) {
    Tensor weights(reals(c.weights));
    mint one = 0;
    MTensor out = nullptr;
    EXPECT_EQ(call("RandomChoiceWeights", {&list.t, &weights.t}, &one), c.rc);
    EXPECT_EQ(call("RandomSampleWeights", {&list.t, &weights.t}, &out), c.rc);
    EXPECT_EQ(out, nullptr);
  }
  Tensor none(reals({}, {0}));
  mint one = 0;
  EXPECT_EQ(call("RandomChoiceWeights", {&list.t, &none.t}, &one), -1);
  Tensor matrixWeights(reals({1, 1, 1, 1}, {2, 2}));
  EXPECT_EQ(call("RandomChoiceWeights", {&list.t, &matrixWeights.t}, &one), TALVEX_ERR_RANK);
  Tensor complexWeights(complexes({{1, 0}, {1, 0}}));
  EXPECT_EQ(call("RandomChoiceWeights", {&list.t, &complexWeights.t}, &one), TALVEX_ERR_TYPE);
}

TEST_F(Choice, AllocationFailureLeaksNothing) {
  Tensor list(reals({1, 2, 3, 4, 5, 6}, {3, 2}));
  Tensor weights(reals({1, 2, 3}));
  Tensor dims(ints({2, 2}));
  const long before = talvex::mem::liveBlocks();
  for (bool weighted : {false, true}) {
    for (int k = 0;; ++k) {
      MTensor out = nullptr;
      mint rc;
      {
        talvex::mem::FailAllocationAfter fault(k);
        rc = weighted ? call("RandomChoiceWeights", {&list.t, &weights.t, &dims.t}, &out)
                      : call("RandomChoice", {&list.t, &dims.t}, &out);
      }
      MTensor_delete(out);
      ASSERT_EQ(talvex::mem::liveBlocks(), before) << k;
      if (rc == 0) break;
      // A failed gather answers 4, a missing index vector 403.
      EXPECT_TRUE(rc == TENSOR_ERR_SIZE || rc == TALVEX_ERR_NUMERICAL) << rc;
      ASSERT_LT(k, 20);
    }
  }
}

// A draw count whose index array would not fit the address space is
// refused, not allocated short and then overrun (a 32-bit process).
// The index vector and the result follow the tensor core's size rules
// (at most 2^32 - 1 bytes), so a count it refuses is answered with its code
// at once, before any index is drawn or any array is made.
TEST_F(Choice, CountsTheTensorCoreRefusesAnswerItsCodeBeforeDrawing) {
  Tensor pair(ints({1, 2}));
  Tensor noRows(ints({}, {2, 0}));
  Tensor rows(reals({1, 2, 3, 4, 5, 6}, {2, 3}));
  Tensor indices(ints({1 << 30}));         // 2^32 bytes of indices
  Tensor beyond(ints({1073741825}));       // 2^30 + 1 indices
  Tensor almostAll(ints({2147483646}));    // indices over rows without elements
  Tensor manyRows(ints({1 << 28}));        // 2^28 indices, 6 GiB of rows
  struct Case {
    MTensor *list, *dims;
  };
  const Case cases[] = {{&pair.t, &indices.t},
                        {&pair.t, &beyond.t},
                        {&noRows.t, &almostAll.t},
                        {&rows.t, &manyRows.t}};
  const auto expected = drawIntegers(5, 0, 999999);
  for (const Case &c : cases) {
    reseed();
    const long before = talvex::mem::liveBlocks();
    Tensor out;
    EXPECT_EQ(call("RandomChoice", {c.list, c.dims}, &out.t), TENSOR_ERR_SIZE);
    EXPECT_EQ(out.t, nullptr);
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
  Tensor list(ints({1, 2, 3, 4, 5}));
  Tensor out;
  ASSERT_EQ(call("RandomSample", {&list.t}, &out.t), 0);
  EXPECT_EQ(out.values<mint>(), expected);
  auto sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<mint>{1, 2, 3, 4, 5}));
}

TEST_F(Sample, FewOfManyRejectRepeats) {
  // 3 of 1000 takes the set: draw what is missing, drop repeats. With a
  // range of 4 values repeats are common, so the reference models them.
  std::vector<mint> listValues(1000);
  for (mint i = 0; i < 1000; ++i) listValues[i] = 5000 + i;
  Tensor list(ints(listValues));
  for (umint s = 1; s <= 20; ++s) {
    reseed(s);
    std::vector<mint> expected;
    std::set<mint> seen;
    while (expected.size() < 3) {
      for (mint v : drawIntegers(3 - static_cast<mint>(expected.size()), 1, 1000))
        if (seen.insert(v).second) expected.push_back(v + 4999);
    }
    reseed(s);
    mint k = 3;
    Tensor out;
    ASSERT_EQ(call("RandomSample", {&list.t, &k}, &out.t), 0);
    EXPECT_EQ(out.values<mint>(), expected);
  }
}

TEST_F(Sample, SetPathWithManyRepeats) {
  // 10 of 100 is still the set path (10 = floor(100/10)); the result is a
  // set of distinct list elements.
  std::vector<mint> values(100);
  for (mint i = 0; i < 100; ++i) values[i] = i;
  Tensor list(ints(values));
  mint k = 10;
  for (umint s = 1; s <= 50; ++s) {
    reseed(s);
    Tensor out;
    ASSERT_EQ(call("RandomSample", {&list.t, &k}, &out.t), 0);
    const auto v = out.values<mint>();
    EXPECT_EQ(std::set<mint>(v.begin(), v.end()).size(), 10u);
  }
}

TEST_F(Sample, CountsAndRows) {
  Tensor m(ints({1, 2, 3, 4, 5, 6}, {3, 2}));
  mint k = 2, tooMany = 4, negative = -1, zero = 0;
  Tensor out, empty;
  ASSERT_EQ(call("RandomSample", {&m.t, &k}, &out.t), 0);
  EXPECT_EQ(out.dims(), (std::vector<mint>{2, 2}));
  const auto v = out.values<mint>();
  EXPECT_NE(v[0], v[2]);
  EXPECT_EQ(v[1], v[0] + 1);
  EXPECT_EQ(call("RandomSample", {&m.t, &tooMany}, &out.t), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomSample", {&m.t, &negative}, &out.t), TALVEX_ERR_NUMERICAL);
  Tensor zs(complexes({{1, -1}, {2, -2}, {3, -3}}));
  Tensor perm;
  ASSERT_EQ(call("RandomSample", {&zs.t}, &perm.t), 0);
  std::set<mreal> res;
  for (const mcomplex &z : perm.values<mcomplex>()) {
    EXPECT_EQ(z.im, -z.re);
    res.insert(z.re);
  }
  EXPECT_EQ(res, (std::set<mreal>{1, 2, 3}));
  ASSERT_EQ(call("RandomSample", {&m.t, &zero}, &empty.t), 0);
  EXPECT_EQ(empty.dims(), (std::vector<mint>{0}));
  EXPECT_EQ(empty.type(), TALVEX_TYPE_INTEGER);
}

TEST_F(Sample, WeightedSumTreeSkipsZeroWeights) {
  Tensor list(ints({10, 20, 30}));
  Tensor weights(reals({1.0, 0.0, 1.0}));
  mint k = 2;
  for (umint s = 1; s <= 30; ++s) {
    reseed(s);
    Tensor out;
    ASSERT_EQ(call("RandomSampleWeights", {&list.t, &weights.t, &k}, &out.t), 0);
    auto v = out.values<mint>();
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, (std::vector<mint>{10, 30}));
  }
  mint three = 3;
  Tensor out;
  // More distinct indices than positive weights can never be drawn.
  EXPECT_EQ(call("RandomSampleWeights", {&list.t, &weights.t, &three}, &out.t),
            TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("RandomSampleWeights", {&list.t, &weights.t}, &out.t), TALVEX_ERR_NUMERICAL);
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
    Tensor list(ints(values));
    Tensor weights(reals(w));
    mint k = m == 8 ? 2 : 1;
    std::vector<double> count(static_cast<std::size_t>(m), 0.0);
    constexpr int kTrials = 20000;
    for (int t = 0; t < kTrials; ++t) {
      Tensor out;
      ASSERT_EQ(call("RandomSampleWeights", {&list.t, &weights.t, &k}, &out.t), 0);
      const auto v = out.values<mint>();
      if (k == 2) {
        ASSERT_NE(v[0], v[1]);
      }
      count[v[0]] += 1;
    }
    double chi = 0;
    for (mint i = 0; i < m; ++i) {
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
  Tensor list(ints({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  Tensor weights(reals(w));
  mint k = 6;
  for (umint s = 1; s <= 30; ++s) {
    reseed(s);
    std::vector<mreal> left = w;
    std::vector<mint> expected;
    for (mreal u : drawReals(k)) {
      mreal total = 0;
      for (mreal x : left) total += x;
      const mreal x = u * total;
      mreal run = 0;
      std::size_t i = 0;
      for (;; ++i) {
        run += left[i];
        if (left[i] > 0 && run >= x) break;
      }
      expected.push_back(static_cast<mint>(i));
      left[i] = 0;
    }
    reseed(s);
    Tensor out;
    ASSERT_EQ(call("RandomSampleWeights", {&list.t, &weights.t, &k}, &out.t), 0);
    EXPECT_EQ(out.values<mint>(), expected) << s;
  }
}

// The rejection form: each pass draws as many weighted indices as are
// missing and keeps the new ones.
TEST_F(Sample, WeightedRejectionMatchesPasses) {
  std::vector<mreal> w(50);
  std::vector<mint> values(50);
  for (mint i = 0; i < 50; ++i) {
    w[i] = 1 + (i * 7) % 5;
    values[i] = i + 1;
  }
  Tensor list(ints(values));
  Tensor weights(reals(w));
  mint k = 5;
  for (umint s = 1; s <= 20; ++s) {
    reseed(s);
    std::vector<mint> expected;
    std::set<mint> seen;
    while (expected.size() < 5)
      for (mint v : weightedReference(w, 5 - static_cast<mint>(expected.size())))
        if (seen.insert(v).second) expected.push_back(v);
    reseed(s);
    Tensor out;
    ASSERT_EQ(call("RandomSampleWeights", {&list.t, &weights.t, &k}, &out.t), 0);
    EXPECT_EQ(out.values<mint>(), expected) << s;
  }
}

TEST_F(Sample, WeightedRejectionDistinctAndPositive) {
  std::vector<mint> values(200);
  std::vector<mreal> w(200);
  for (mint i = 0; i < 200; ++i) {
    values[i] = i;
    w[i] = i % 3 == 0 ? 0.0 : 1.0;
  }
  Tensor list(ints(values));
  Tensor weights(reals(w));
  mint k = 20;
  for (umint s = 1; s <= 20; ++s) {
    reseed(s);
    Tensor out;
    ASSERT_EQ(call("RandomSampleWeights", {&list.t, &weights.t, &k}, &out.t), 0);
    const auto v = out.values<mint>();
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
  Tensor list(ints(values));
  Tensor weights(reals(w));
  Tensor shortList(ints({0, 1}));
  Tensor shortWeights(reals({1.0, 1e-20}));
  mint two = 2;
  const auto expected = drawIntegers(4, 0, 1000);
  reseed();
  Tensor out;
  EXPECT_EQ(call("RandomSampleWeights", {&shortList.t, &shortWeights.t, &two}, &out.t),
            TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(drawIntegers(4, 0, 1000), expected);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(10);
        MTensor r = nullptr;
        const mint rc = call("RandomSampleWeights", {&list.t, &weights.t, &two}, &r);
        std::_Exit(rc == TALVEX_ERR_NUMERICAL ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Sample, AllocationFailureLeaksNothing) {
  std::vector<mint> values(1000);
  for (mint i = 0; i < 1000; ++i) values[i] = i;
  Tensor big(ints(values));
  Tensor small(ints({1, 2, 3, 4, 5}));
  std::vector<mreal> w(1000, 1.0);
  Tensor bigWeights(reals(w));
  Tensor smallWeights(reals({1, 2, 3, 4, 5}));
  mint three = 3, four = 4;
  struct Case {
    const char *name;
    std::vector<void *> args;
  };
  const Case cases[] = {
      {"RandomSample", {&big.t, &three}},                            // set
      {"RandomSample", {&small.t, &four}},                           // shuffle
      {"RandomSampleWeights", {&big.t, &bigWeights.t, &three}},      // rejection
      {"RandomSampleWeights", {&small.t, &smallWeights.t, &four}},   // sum tree
  };
  for (const Case &c : cases) {
    const long before = talvex::mem::liveBlocks();
    for (int k = 0;; ++k) {
      MTensor out = nullptr;
      mint rc;
      {
        talvex::mem::FailAllocationAfter fault(k);
        rc = call(c.name, c.args, &out);
      }
      MTensor_delete(out);
      ASSERT_EQ(talvex::mem::liveBlocks(), before) << c.name << " " << k;
      if (rc == 0) break;
      EXPECT_EQ(rc, TENSOR_ERR_SIZE) << c.name << " " << k;
      ASSERT_LT(k, 40);
    }
  }
}

// ---- seeding and blocks ----

class State : public NamedRandom {};

TEST_F(State, SeedRandomTwiceReproduces) {
  mreal lo = 0, hi = 1;
  Tensor dims(ints({300}));
  for (mint code : {1, 3}) {
    mint seed = 1234;
    Tensor first, second, other;
    ASSERT_EQ(call("SeedRandom", {&code, &seed}, nullptr), 0);
    ASSERT_EQ(call("RandomReals", {&lo, &hi, &dims.t}, &first.t), 0);
    ASSERT_EQ(call("SeedRandom", {&code, &seed}, nullptr), 0);
    ASSERT_EQ(call("RandomReals", {&lo, &hi, &dims.t}, &second.t), 0);
    EXPECT_EQ(second.values<mreal>(), first.values<mreal>()) << code;
    seed = 1235;
    ASSERT_EQ(call("SeedRandom", {&code, &seed}, nullptr), 0);
    ASSERT_EQ(call("RandomReals", {&lo, &hi, &dims.t}, &other.t), 0);
    EXPECT_NE(other.values<mreal>(), first.values<mreal>()) << code;
  }
}

TEST_F(State, SeedRandomWithoutSeedChangesNothing) {
  Tensor list(ints({1}));
  const auto expected = drawIntegers(50, 0, 999999);
  reseed();
  ASSERT_EQ(call("SeedRandom", {}, nullptr), 0);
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
  Tensor dims(ints({3})), list(ints({5, 6, 7}));
  struct Draw {
    const char *name;
    std::vector<void *> args;
    bool tensor;
  };
  const Draw draws[] = {{"RandomInteger", {&lo, &hi}, false},
                        {"RandomReal", {&rlo, &rhi}, false},
                        {"RandomIntegers", {&lo, &hi, &dims.t}, true},
                        {"RandomReals", {&rlo, &rhi, &dims.t}, true},
                        {"RandomChoice", {&list.t}, false}};
  for (const Draw &d : draws) {
    for (int k = 0;; ++k) {
      reseed();
      const long before = talvex::mem::liveBlocks();
      ASSERT_EQ(call("BlockRandomBegin", {}, nullptr), 0);
      MTensor out = nullptr;
      mint rc;
      {
        talvex::mem::FailAllocationAfter fault(k);
        rc = call(d.name, d.args, d.tensor ? static_cast<void *>(&out) : &scalar);
      }
      MTensor_delete(out);
      ASSERT_EQ(call("BlockRandomEnd", {}, nullptr), 0);
      EXPECT_EQ(talvex::mem::liveBlocks(), before) << d.name << " " << k;
      EXPECT_EQ(drawIntegers(5, 0, 999999), expected) << d.name << " " << k;
      if (rc == 0) break;
      EXPECT_EQ(rc, TENSOR_ERR_SIZE) << d.name << " " << k;
      ASSERT_LT(k, 40) << d.name;
    }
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
  ASSERT_EQ(call("BlockRandomEnd", {}, nullptr), 0);
  EXPECT_EQ(drawIntegers(20, 0, 999999), expected);
  EXPECT_EQ(namedFunction("BlockRandomEnd")(nullptr, 0, nullptr, nullptr), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(namedFunction("BlockRandomBegin")(nullptr, 0, nullptr, nullptr),
            TALVEX_ERR_NUMERICAL);
}

TEST_F(State, BlockBeginWithoutMemoryPushesNothing) {
  const long before = talvex::mem::liveBlocks();
  for (int k = 0;; ++k) {
    mint rc;
    {
      talvex::mem::FailAllocationAfter fault(k);
      rc = call("BlockRandomBegin", {}, nullptr);
    }
    if (rc == 0) break;
    EXPECT_EQ(rc, TALVEX_ERR_MEMORY);
    EXPECT_EQ(lib->scratch->randomBlocks, nullptr);
    EXPECT_EQ(talvex::mem::liveBlocks(), before);
    ASSERT_LT(k, 20);
  }
  ASSERT_EQ(call("BlockRandomEnd", {}, nullptr), 0);
  EXPECT_EQ(lib->scratch->randomBlocks, nullptr);
}

}  // namespace
