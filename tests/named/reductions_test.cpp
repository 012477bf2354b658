// Minima and maxima, "Total", "TotalAll", "Accumulate", "Differences",
// "Ratios" and "Norm", called through the registry as generated code calls
// them, against plain re-computations on seeded random inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "runtime/support/abort_poll.hpp"
#include "tests/support/harness.hpp"
#include "tests/support/isa_variants.hpp"

namespace talvex::testing {
namespace {


constexpr mreal kNaN = std::numeric_limits<mreal>::quiet_NaN();
constexpr mreal kInf = std::numeric_limits<mreal>::infinity();
// Spelled as a subtraction because the literal 2147483648 does not fit a 32-bit int, so negating
// it directly would not give an int constant.
constexpr mint kMintMin = -2147483647 - 1;
// The operations read their flags through a pointer in the argument list. Tests therefore copy
// these constants into a plain mint first, since the address of a constexpr object is a pointer to
// const and does not convert to void *.
constexpr mint kOverflowCheck = MF_CHECK_INTEGER_OVERFLOW;
constexpr mint kRealChecks = MF_CHECK_OVERFLOW;

// Shared fixture of the tests below. GoogleTest builds a new one for each test, so the tensors
// owned by make belong to one test only. A test creates arguments and result variables through
// make, hands their addresses to an operation looked up by name, and compares the return code and
// the result with values worked out in the test.
class Reductions : public ::testing::Test {
 protected:
  Tensors make;
};

// ---- minima and maxima ----

TEST_F(Reductions, ScalarMinimaKeepTheFirstOfEqualsAndNeverTakeALaterNaN) {
  mint a = 4, b = -2, c = 7, out = 0;
  EXPECT_EQ(call("MinI", {&a, &b, &c}, &out), 0);
  EXPECT_EQ(out, -2);
  EXPECT_EQ(call("MaxI", {&a, &b, &c}, &out), 0);
  EXPECT_EQ(out, 7);
  // Comparisons with NaN are false, so a scan that replaces its running value only when a
  // comparison succeeds keeps a leading NaN and passes over a later one. The order of the operands
  // therefore decides between NaN and 1.0 here.
  mreal nan = kNaN, one = 1.0, r = 0;
  EXPECT_EQ(call("MaxR", {&nan, &one}, &r), 0);
  EXPECT_TRUE(std::isnan(r));
  EXPECT_EQ(call("MaxR", {&one, &nan}, &r), 0);
  EXPECT_EQ(r, 1.0);
  EXPECT_EQ(call("MinR", {&one, &nan}, &r), 0);
  EXPECT_EQ(r, 1.0);
  // The value 99 is a marker: an operation that rejects its argument count must leave the result
  // variable as it was.
  out = 99;
  EXPECT_EQ(call("MinI", {}, &out), TALVEX_NAMED_ERR_ARGUMENTS);
  EXPECT_EQ(call("MaxR", {}, &r), TALVEX_NAMED_ERR_ARGUMENTS);
  EXPECT_EQ(out, 99);
}

TEST_F(Reductions, TensorMinimaSkipEmptyTensorsAndRejectAllEmpty) {
  MTensor e1 = make.ints({}), e2 = make.ints({}), v = make.ints({3, 1});
  mint out = 0;
  // Tensors that are all empty are an error, while one non-empty tensor is enough to succeed.
  // Passing no tensor at all is a third case, which succeeds with the starting value.
  EXPECT_EQ(call("MinIT", {&e1, &e2}, &out), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("MinIT", {&e1, &v}, &out), 0);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(call("MaxIT", {&v, &e1}, &out), 0);
  EXPECT_EQ(out, 3);
  // No tensor at all: the starting value.
  EXPECT_EQ(call("MinIT", {}, &out), 0);
  EXPECT_EQ(out, 2147483647);
  EXPECT_EQ(call("MaxIT", {}, &out), 0);
  EXPECT_EQ(out, kMintMin);
  MTensor r = make.reals({1.0});
  EXPECT_EQ(call("MinIT", {&v, &r}, &out), TALVEX_ERR_TYPE);
  // A negative count is no count of tensors at all.
  void *one[] = {&v};
  out = 99;
  // The count is passed by hand here because an argument list given to call cannot have a negative
  // length.
  EXPECT_EQ(namedFunction("MinIT")(nullptr, -1, one, &out), TALVEX_NAMED_ERR_ARGUMENTS);
  EXPECT_EQ(out, 99);
  mreal untouched = 99;
  EXPECT_EQ(namedFunction("MaxRT")(nullptr, -1, one, &untouched), TALVEX_NAMED_ERR_ARGUMENTS);
  EXPECT_EQ(untouched, 99);

  mreal x = 0;
  // The NaNs lie between ordinary values, so the scan has to go on past them: the minimum -0.5 and
  // the maximum 9.0 each come after at least one NaN. The real operations also accept the integer
  // tensor v beside a real one, whereas "MinIT" refuses a real tensor.
  MTensor re = make.reals({}), mixed = make.reals({2.5, kNaN, -0.5, kNaN, 9.0});
  EXPECT_EQ(call("MinRT", {&re, &e1}, &x), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("MinRT", {&v, &mixed}, &x), 0);
  EXPECT_EQ(x, -0.5);
  EXPECT_EQ(call("MaxRT", {&v, &mixed}, &x), 0);
  EXPECT_EQ(x, 9.0);
  EXPECT_EQ(call("MaxRT", {}, &x), 0);
  EXPECT_EQ(x, -1.7976931348623157e308);
  // An empty integer tensor does not cap a real extreme at its starting value.
  MTensor far = make.reals({1e300}), farNeg = make.reals({-1e300});
  // If the empty integer tensor took part with its starting value, the minimum would be 2147483647
  // instead of 1e300. "MinRG" differs on purpose of contract: there an empty tensor does
  // contribute that value.
  EXPECT_EQ(call("MinRT", {&e1, &far}, &x), 0);
  EXPECT_EQ(x, 1e300);
  EXPECT_EQ(call("MaxRT", {&farNeg, &e1}, &x), 0);
  EXPECT_EQ(x, -1e300);
  // A tensor of NaNs is not empty, so this is no error; no element ever replaces the starting
  // value, and that value is the answer.
  MTensor allNaN = make.reals({kNaN, kNaN});
  EXPECT_EQ(call("MinRT", {&allNaN}, &x), 0);
  EXPECT_EQ(x, 1.7976931348623157e308);
  MTensor c = make.complexes({{1, 0}});
  EXPECT_EQ(call("MinRT", {&c}, &x), TALVEX_ERR_TYPE);
}

TEST_F(Reductions, MixedPairsTakeTensorsIntegersAndReals) {
  // Arguments come in pairs of a tag and an operand: 2 goes before an integer, 3 before a real and
  // 0 before a tensor. The tag 1 is there to be refused. The first call below compares 5, 2.5, 7
  // and 9, so the minimum is 2.5 and the maximum 9.
  mint t2 = 2, t3 = 3, t0 = 0, t1 = 1, five = 5;
  mreal half = 2.5, x = 0;
  MTensor v = make.ints({7, 9});
  EXPECT_EQ(call("MinRG", {&t2, &five, &t3, &half, &t0, &v}, &x), 0);
  EXPECT_EQ(x, 2.5);
  EXPECT_EQ(call("MaxRG", {&t2, &five, &t3, &half, &t0, &v}, &x), 0);
  EXPECT_EQ(x, 9.0);
  EXPECT_EQ(call("MinRG", {&t1, &five}, &x), TALVEX_NAMED_ERR_ARGUMENTS);
  EXPECT_EQ(call("MinRG", {&t2, &five, &t2}, &x), TALVEX_NAMED_ERR_ARGUMENTS);  // odd count

  // Empty tensors contribute their type's starting value, never an error.
  MTensor ei = make.ints({}), er = make.reals({});
  EXPECT_EQ(call("MinRG", {&t0, &er}, &x), 0);
  EXPECT_EQ(x, 1.7976931348623157e308);
  // The empty real tensor offers about 1.8e308 and the empty integer tensor 2147483647, so the
  // smaller integer starting value wins.
  EXPECT_EQ(call("MinRG", {&t0, &ei, &t0, &er}, &x), 0);
  EXPECT_EQ(x, 2147483647.0);
  EXPECT_EQ(call("MaxRG", {&t0, &ei}, &x), 0);
  EXPECT_EQ(x, -2147483648.0);

  mint out = 0;
  EXPECT_EQ(call("MinIG", {&t2, &five, &t0, &v}, &out), 0);
  EXPECT_EQ(out, 5);
  EXPECT_EQ(call("MaxIG", {&t2, &five, &t0, &v}, &out), 0);
  EXPECT_EQ(out, 9);
  // The integer form refuses reals in two ways: a real scalar fails as a bad argument because of
  // its tag, while a real tensor has a valid tag and fails on its element type.
  EXPECT_EQ(call("MinIG", {&t3, &half}, &out), TALVEX_NAMED_ERR_ARGUMENTS);
  MTensor r = make.reals({1.0});
  EXPECT_EQ(call("MinIG", {&t0, &r}, &out), TALVEX_ERR_TYPE);
  EXPECT_EQ(call("MaxIG", {}, &out), 0);
  EXPECT_EQ(out, kMintMin);
}

TEST_F(Reductions, RealTensorScansMatchAPlainScanAtEveryLength) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<mreal> u(-1e6, 1e6);
  // Lengths from 1 to 37 leave every remainder modulo four several times, so both full steps of
  // four running values and leftover elements are reached.
  for (mint n = 1; n <= 37; ++n) {
    std::vector<mreal> v(n);
    for (mreal &x : v) x = rng() % 7 == 0 ? kNaN : u(rng);
    // Forces at least one NaN at every length. For n = 1 the tensor is then all NaN, and both the
    // reference scan and the operation must answer their starting values.
    v[rng() % n] = kNaN;
    MTensor t = make.reals(v);
    mreal lo = 1.7976931348623157e308, hi = -lo;
    for (mreal x : v) {
      if (x < lo) lo = x;
      if (x > hi) hi = x;
    }
    mreal got = 0;
    ASSERT_EQ(call("MinRT", {&t}, &got), 0);
    EXPECT_EQ(got, lo) << n;
    ASSERT_EQ(call("MaxRT", {&t}, &got), 0);
    EXPECT_EQ(got, hi) << n;
  }
}

// Of zeros of either sign, a single pass in storage order keeps the first
// it meets; the four running values must not change which one is found.
TEST_F(Reductions, TensorMinimaOfSignedZerosKeepTheFirstInStorageOrder) {
  // Each row holds zeros of both signs, or of one sign placed among larger values, and
  // wantNegative gives the sign of the zero that comes first in storage. In the first row -0.0
  // sits at index 5, which is lane 1 of four, and 0.0 at index 8, which is lane 0; merging lanes
  // in lane order alone would pick the later zero.
  struct Row {
    std::vector<mreal> v;
    bool wantNegative;
  };
  const Row rows[] = {
      {{1, 1, 1, 1, 1, -0.0, 1, 1, 0.0}, true},   // lane 1 first, lane 0 later
      {{1, 1, 1, 1, 1, 0.0, 1, 1, -0.0}, false},
      {{5, 5, 0.0, -0.0, 5, 5, 5, 5}, false},
      {{5, 5, -0.0, 0.0}, true},
      {{2, 2, 2, -0.0, 0.0, 2, 2, 2, 2}, true},
  };
  for (const Row &r : rows) {
    MTensor t = make.reals(r.v);
    mint t0 = 0;
    mreal lo = 7, hi = 7, g = 7;
    ASSERT_EQ(call("MinRT", {&t}, &lo), 0);
    EXPECT_EQ(lo, 0.0);
    // The equality check above cannot tell -0.0 from 0.0, as they compare equal; only the sign bit
    // shows which element was kept.
    EXPECT_EQ(std::signbit(lo), r.wantNegative) << r.v.size();
    ASSERT_EQ(call("MinRG", {&t0, &t}, &g), 0);
    EXPECT_EQ(std::signbit(g), r.wantNegative) << r.v.size();
    // The mirror image: the same zeros are the largest of negated values.
    std::vector<mreal> neg;
    // Zeros are copied unchanged because negating them would flip the very sign under test. The
    // other values become negative, which makes the zeros the maximum.
    for (mreal x : r.v) neg.push_back(x == 0.0 ? x : -x);
    MTensor n = make.reals(neg);
    ASSERT_EQ(call("MaxRT", {&n}, &hi), 0);
    EXPECT_EQ(hi, 0.0);
    EXPECT_EQ(std::signbit(hi), r.wantNegative) << r.v.size();
  }
}

// ---- "Total" ----

TEST_F(Reductions, TotalSumsTheFirstLevel) {
  MTensor m = make.ints({1, 2, 3, 4}, {2, 2});
  mint flags = kOverflowCheck;
  MTensor *out = make.result();
  ASSERT_EQ(call("Total", {&m, &flags}, out), 0);
  EXPECT_EQ(dimsOf(*out), (std::vector<mint>{2}));
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{4, 6}));

  MTensor v = make.ints({1, 2});
  // Summing the first level of a vector would leave a scalar, and "Total" answers a rank error for
  // it; "TotalAll" is the operation that takes vectors.
  EXPECT_EQ(call("Total", {&v, &flags}, out), TALVEX_ERR_RANK);
  EXPECT_EQ(call("Total", {&m}, out), TALVEX_NAMED_ERR_ARGUMENTS);

  MTensor big = make.ints({2147483647, 5, 1, 6}, {2, 2});
  // The first column adds 2147483647 and 1, which leaves the range. Without the flag the same
  // column wraps to -2147483648, while the second column gives 5 + 6 = 11 as usual.
  EXPECT_EQ(call("Total", {&big, &flags}, out), TALVEX_NAMED_ERR_OVERFLOW);
  mint none = 0;
  ASSERT_EQ(call("Total", {&big, &none}, out), 0);  // wraps without the check
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{kMintMin, 11}));

  MTensor r = make.reals({1e308, 1.0, 1e308, 2.0}, {2, 2});
  // 1e308 + 1e308 is beyond the largest double and becomes infinity. Unlike the integer case, this
  // is reported even though no check flag is set.
  EXPECT_EQ(call("Total", {&r, &none}, out), TALVEX_NAMED_ERR_OVERFLOW);
  MTensor c = make.complexes({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, {2, 2});
  ASSERT_EQ(call("Total", {&c, &none}, out), 0);
  EXPECT_EQ(valuesOf<mcomplex>(*out), (std::vector<mcomplex>{{6, 8}, {10, 12}}));
  // A first extent of 0 sums to zeros of the remaining shape.
  MTensor empty = make.reals({}, {0, 3});
  ASSERT_EQ(call("Total", {&empty, &none}, out), 0);
  EXPECT_EQ(valuesOf<mreal>(*out), (std::vector<mreal>{0, 0, 0}));
}

// Reals of mixed magnitudes, so that the order of additions shows in the
// bits: every output adds its parts in part order, in every variant, for
// part counts around the four-part step and column counts around the
// vector widths.
TEST_F(Reductions, TotalOfRealsAddsInPartOrderInEveryVariant) {
  std::mt19937_64 rng(4242);
  std::uniform_real_distribution<mreal> u(-1.0, 1.0);
  // The first entry is the number of parts, and the product of the others is the number of columns
  // summed side by side. {9, 2, 17} therefore means 9 parts of 34 columns.
  const std::vector<mint> shapes[] = {{1, 1}, {3, 5}, {4, 8}, {5, 9}, {7, 33}, {9, 2, 17}, {64, 31}};
  for (const auto &dims : shapes) {
    mint len = 1;
    for (std::size_t i = 1; i < dims.size(); ++i) len *= dims[i];
    std::vector<mreal> v(static_cast<std::size_t>(dims[0] * len));
    // The exponents run from -20 to 19, so neighbouring values differ widely in size. Adding them
    // in another order would round differently, which values of similar size might hide.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::ldexp(u(rng), static_cast<int>(i % 40) - 20);
    std::vector<mreal> want(static_cast<std::size_t>(len), 0.0);
    for (mint j = 0; j < dims[0]; ++j)
      for (mint i = 0; i < len; ++i) want[i] = want[i] + v[static_cast<std::size_t>(j * len + i)];
    MTensor t = make.reals(v, dims);
    mint flags = kRealChecks;
    // A fresh result variable is taken for each variant, so no variant can pass on values left
    // behind by an earlier one. An ASSERT in here returns from the lambda, not from the test.
    isa_test::forEachVariant([&](talvex::isa::Level) {
      MTensor *out = make.result();
      ASSERT_EQ(call("Total", {&t, &flags}, out), 0);
      const std::vector<mreal> got = valuesOf<mreal>(*out);
      ASSERT_EQ(got.size(), want.size());
      // Compares bytes rather than values, so that even a zero of the wrong sign counts as a
      // difference.
      EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(mreal) * want.size()), 0) << dims[0];
    });
  }
}

TEST_F(Reductions, TotalOfRandomTensorsMatchesNaiveSums) {
  std::mt19937 rng(777);
  for (int round = 0; round < 20; ++round) {
    const mint n = 1 + rng() % 6, a = 1 + rng() % 5, b = 1 + rng() % 4;
    std::vector<mint> vi(n * a * b);
    std::vector<mreal> vr(vi.size());
    for (std::size_t i = 0; i < vi.size(); ++i) {
      // The remainder is made signed before 1000 is subtracted; in unsigned arithmetic small
      // remainders would turn into huge numbers. The values lie in -1000 to 1000, so sums of up to
      // 6 parts cannot overflow.
      vi[i] = static_cast<mint>(rng() % 2001) - 1000;
      // Multiples of 0.25 this small are exact in a double, and so are their sums. The real
      // results can then be compared for equality whatever the order of additions.
      vr[i] = vi[i] * 0.25;
    }
    MTensor ti = make.ints(vi, {n, a, b}), tr = make.reals(vr, {n, a, b});
    mint flags = kOverflowCheck | kRealChecks;
    MTensor *oi = make.result(), *orr = make.result();
    ASSERT_EQ(call("Total", {&ti, &flags}, oi), 0);
    ASSERT_EQ(call("Total", {&tr, &flags}, orr), 0);
    EXPECT_EQ(dimsOf(*oi), (std::vector<mint>{a, b}));
    std::vector<mint> wi(a * b, 0);
    std::vector<mreal> wr(a * b, 0.0);
    for (mint j = 0; j < n; ++j)
      for (mint k = 0; k < a * b; ++k) {
        wi[k] += vi[j * a * b + k];
        wr[k] += vr[j * a * b + k];
      }
    EXPECT_EQ(valuesOf<mint>(*oi), wi);
    EXPECT_EQ(valuesOf<mreal>(*orr), wr);
  }
}

// Integer "Total" against part-by-part addition under the machine
// function's contract: with the range check, the first element of a part
// whose sum leaves the range and everything after it stay unwritten, and
// what was summed until then is handed over; without it, sums wrap. Part
// counts around the four-part pass, column counts around the vector widths
// and beyond the column blocks of a pass (512), values that drive sums to
// the ends of the range, in every variant.
TEST_F(Reductions, IntegerTotalFailsExactlyWhereAPartByPartSumWouldInEveryVariant) {
  std::mt19937 rng(2718);
  int failures = 0, passes = 0;
  for (mint n : {1, 3, 4, 5, 8, 9, 13})
    for (mint len : {1, 7, 16, 33, 1100})
      for (int scale = 0; scale < 3; ++scale) {
        std::vector<mint> v(static_cast<std::size_t>(n * len));
        for (std::size_t k = 0; k < v.size(); ++k) {
          // Each draw is an unsigned 32-bit number; moving it down by 2^31 in 64-bit arithmetic
          // spreads it over the full signed range.
          const std::int64_t r = static_cast<std::int64_t>(rng()) - 2147483648ll;
          mint &x = v[k];
          // Scale 0 stays within -999 to 999, scale 1 within about a quarter of the range, so that
          // overflow takes several parts, and scale 2 covers the full range, where two parts can
          // already overflow.
          x = scale == 0 ? static_cast<mint>(r % 1000)
                         : scale == 1 ? static_cast<mint>(r / 4) : static_cast<mint>(r);
          // Small values with the extremes only past the first column block
          // make a pass fail after it has stored that block.
          const bool extremes = scale != 0 || static_cast<mint>(k) % len >= 512 || len < 512;
          if (extremes && rng() % 61 == 0) x = rng() % 2 ? kMintMin : 2147483647;
        }
        MTensor t = make.ints(v, {n, len});
        for (mint flags : {0, int{kOverflowCheck}}) {
          std::vector<mint> want(static_cast<std::size_t>(len), 0);
          bool ok = true;
          for (mint j = 0; j < n && ok; ++j)
            for (mint i = 0; i < len; ++i) {
              const mint x = v[static_cast<std::size_t>(j * len + i)];
              const std::int64_t exact = std::int64_t{want[i]} + x;
              // The lower bound is -2147483647, so a checked sum of exactly -2^31 counts as
              // overflow although a mint can hold it. Sums start from zero, so a -2^31 in the
              // first part fails at once: 0 + -2147483648 is below the bound.
              if (flags != 0 && (exact > 2147483647 || exact < -2147483647)) {
                ok = false;
                // Leaving both loops here freezes want at the failure: columns before i already
                // include part j, while column i and those after it still hold the sum of the
                // parts before j. That is the content expected from the operation too.
                break;
              }
              // Added as unsigned because signed overflow is undefined in C++, while unsigned
              // addition wraps modulo 2^32. With the check on, the sum is known to be in range
              // here and nothing wraps.
              want[i] = static_cast<mint>(static_cast<std::uint32_t>(want[i]) +
                                          static_cast<std::uint32_t>(x));
            }
          (ok ? passes : failures) += 1;
          isa_test::forEachVariant([&](talvex::isa::Level) {
            MTensor *out = make.result();
            EXPECT_EQ(call("Total", {&t, &flags}, out), ok ? 0 : TALVEX_NAMED_ERR_OVERFLOW)
                << n << " x " << len << " flags " << flags;
            // The variable starts out null, so this shows that a result is handed over even when
            // the return code reports overflow.
            ASSERT_NE(*out, nullptr);
            EXPECT_EQ(valuesOf<mint>(*out), want) << n << " x " << len << " flags " << flags;
          });
        }
      }
  // Both outcomes were exercised.
  EXPECT_GT(failures, 10);
  EXPECT_GT(passes, 10);
}

TEST_F(Reductions, TotalReusesAResultAndMayReplaceItsArgument) {
  MTensor m = make.reals({1, 2, 3, 4, 5, 6}, {3, 2});
  mint flags = 0;
  MTensor *out = make.result();
  const std::vector<mint> cube{2, 2, 2};
  *out = MTensor_newAllocatedCommon(TALVEX_TYPE_INTEGER, 3, cube.data(), TENSOR_MODE_CHECKED);
  // Remembers the record, because the call is free to put another tensor into *out. The old result
  // is an integer tensor with 8 elements and the new one needs only 2 reals.
  MTensor before = *out;
  ASSERT_EQ(call("Total", {&m, &flags}, out), 0);
  EXPECT_EQ(*out, before);  // the same record, reshaped and retyped
  EXPECT_EQ(valuesOf<mreal>(*out), (std::vector<mreal>{9, 12}));
  // The argument's own variable as the result: the argument is read whole.
  MTensor *selfVar = make.result();
  *selfVar = make.ints({1, 2, 3, 4, 5, 6}, {2, 3});
  // A second variable for the same tensor, so that the argument pointer and the result pointer
  // differ while both lead to one record. The call must read all six elements before it overwrites
  // them with 1 + 4, 2 + 5 and 3 + 6.
  MTensor arg = *selfVar;
  ASSERT_EQ(call("Total", {&arg, &flags}, selfVar), 0);
  EXPECT_EQ(*selfVar, arg);
  EXPECT_EQ(valuesOf<mint>(*selfVar), (std::vector<mint>{5, 7, 9}));
  *selfVar = nullptr;  // the tensor is owned through make.ints
}

// ---- "TotalAll" ----

TEST_F(Reductions, TotalAllGivesAScalarOfTheElementType) {
  mint none = 0, check = kOverflowCheck;
  MTensor big = make.reals({1e308, 1e308}), empty = make.reals({});
  // For "TotalAll" the result pointer leads to a plain value of the element type, not to a tensor
  // variable. The starting 7 shows that the sum of an empty tensor is really written as 0.
  mreal x = 7;
  EXPECT_EQ(call("TotalAll", {&big, &none}, &x), TALVEX_NAMED_ERR_OVERFLOW);
  ASSERT_EQ(call("TotalAll", {&empty, &none}, &x), 0);
  EXPECT_EQ(x, 0.0);
  MTensor c = make.complexes({{1, -1}, {2, kInf}});
  mcomplex z{};
  // An infinite imaginary part is enough to fail, even though the real parts add up to 3.
  EXPECT_EQ(call("TotalAll", {&c, &none}, &z), TALVEX_NAMED_ERR_OVERFLOW);
  MTensor noComplex = make.complexes({}, {2, 0});
  z = mcomplex{5, 5};
  ASSERT_EQ(call("TotalAll", {&noComplex, &none}, &z), 0);
  EXPECT_EQ(z, (mcomplex{0, 0}));
  MTensor c2 = make.complexes({{1, -1}, {2, 0.5}}, {1, 2});
  ASSERT_EQ(call("TotalAll", {&c2, &none}, &z), 0);
  EXPECT_EQ(z, (mcomplex{3, -0.5}));
  MTensor i = make.ints({2147483647, 1, -5});
  mint s = 0;
  // The check applies to each running sum, not to the final one: 2147483647 + 1 leaves the range
  // at the second element, although adding -5 would bring the total back into it.
  EXPECT_EQ(call("TotalAll", {&i, &check}, &s), TALVEX_NAMED_ERR_OVERFLOW);
  ASSERT_EQ(call("TotalAll", {&i, &none}, &s), 0);
  EXPECT_EQ(s, 2147483643);  // wrapped: 2^31 - 1 + 1 - 5 modulo 2^32
  MTensor scalar = make.scalar<mint>(-9);
  ASSERT_EQ(call("TotalAll", {&scalar, &check}, &s), 0);
  EXPECT_EQ(s, -9);
  EXPECT_EQ(call("TotalAll", {&scalar}, &s), TALVEX_NAMED_ERR_ARGUMENTS);
}

// The running sum as one checked addition per element would build it.
// With `copyFirst` the first element starts the sum instead of being added
// to zero, as "Accumulate" takes it.
bool naiveRunningSum(const std::vector<mint> &v, bool check, mint &out, bool copyFirst = false) {
  // Holds the running sum in 64 bits, so that one addition is exact and the range test sees the
  // true sum. The cast at the end of each step brings it back into 32 bits, wrapping when the
  // check is off.
  std::int64_t s = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const mint x = v[i];
    if (copyFirst && i == 0) {
      s = x;
      // Skips the range test as well as the addition. A leading -2^31 is therefore accepted:
      // {-2147483648, 3} gives -2147483645 with copyFirst, but fails at its first element without
      // it.
      continue;
    }
    s += x;
    // On failure out keeps the caller's value, so callers must look at the return value before
    // using it.
    if (check && (s > 2147483647 || s < -2147483647)) return false;
    s = static_cast<mint>(static_cast<std::uint32_t>(s));
  }
  out = static_cast<mint>(s);
  return true;
}

TEST_F(Reductions, IntegerTotalAllAndAccumulateFailExactlyWhereAPerElementSumWould) {
  std::mt19937 rng(4242);
  int failures = 0;
  for (int round = 0; round < 200; ++round) {
    // The length can be 0, in which case the expected total is 0 and the accumulation is empty.
    const mint n = static_cast<mint>(rng() % 1200);
    std::vector<mint> v(n);
    // Mostly small values, with runs of large ones that push the running sum
    // towards the ends of the range and sometimes past them.
    const int scale = static_cast<int>(rng() % 3);
    for (mint &x : v) {
      const std::int64_t r = static_cast<std::int64_t>(rng()) - 2147483648ll;
      // The scales give values up to 999, up to about 7.2 million, which need some 300 terms of
      // one sign to overflow, and the full range, where overflow comes within a few elements.
      x = scale == 0 ? static_cast<mint>(r % 1000) : scale == 1 ? static_cast<mint>(r / 300)
                                                                : static_cast<mint>(r);
      if (rng() % 97 == 0) x = rng() % 2 ? kMintMin : 2147483647;
    }
    for (mint flags : {0, int{kOverflowCheck}}) {
      MTensor t = make.ints(v);
      mint want = 0, got = 123;
      const bool ok = naiveRunningSum(v, flags != 0, want);
      const mint rc = call("TotalAll", {&t, &flags}, &got);
      // "Accumulate" of the same vector: every running value, and the same
      // failure, except that its first element is copied, never added.
      mint last = 0;
      // Worked out separately because the two outcomes can differ when the first element is -2^31
      // and the check is on: "TotalAll" fails on it at once, "Accumulate" goes on.
      const bool runOk = naiveRunningSum(v, flags != 0, last, true);
      MTensor *run = make.result();
      const mint runRc = call("Accumulate", {&t, &flags}, run);
      if (!ok) {
        ++failures;
        EXPECT_EQ(rc, TALVEX_NAMED_ERR_OVERFLOW);
      } else {
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(got, want);
      }
      if (!runOk) {
        EXPECT_EQ(runRc, TALVEX_NAMED_ERR_OVERFLOW);
      } else {
        ASSERT_EQ(runRc, 0);
        std::vector<mint> prefix;
        std::uint32_t acc = 0;
        // The unsigned accumulator wraps, which is right without the check. With the check this
        // branch is reached only when no sum left the range, so the same prefixes serve both flag
        // values.
        for (mint x : v) prefix.push_back(static_cast<mint>(acc += static_cast<std::uint32_t>(x)));
        EXPECT_EQ(valuesOf<mint>(*run), prefix);
      }
    }
  }
  EXPECT_GT(failures, 10);  // the failing branch was exercised
}

TEST_F(Reductions, RealTotalAllAddsInStorageOrder) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<mreal> u(-1.0, 1.0);
  for (mint n : {1, 3, 4, 5, 17, 1000}) {
    std::vector<mreal> v(n);
    // Exponents from -30 to 29 make rounding depend on the order of additions, so summing in
    // several lanes and combining them would very likely give another value.
    for (mreal &x : v) x = std::ldexp(u(rng), static_cast<int>(rng() % 60) - 30);
    mreal want = 0.0;
    for (mreal x : v) want += x;
    MTensor t = make.reals(v);
    mint flags = 0;
    mreal got = 0;
    ASSERT_EQ(call("TotalAll", {&t, &flags}, &got), 0);
    EXPECT_EQ(got, want) << n;  // bit for bit: the same order of additions
  }
}

// ---- "Accumulate" ----

TEST_F(Reductions, AccumulateRunsAlongTheFirstLevel) {
  mint check = kOverflowCheck;
  MTensor v = make.ints({1, 2, 3}), m = make.ints({1, 2, 3, 4}, {2, 2});
  MTensor *out = make.result();
  ASSERT_EQ(call("Accumulate", {&v, &check}, out), 0);
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{1, 3, 6}));
  ASSERT_EQ(call("Accumulate", {&m, &check}, out), 0);
  EXPECT_EQ(dimsOf(*out), (std::vector<mint>{2, 2}));
  // The second row is 1 + 3 and 2 + 4: each column accumulates down the rows, and nothing is added
  // across a row.
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{1, 2, 4, 6}));

  MTensor r = make.reals({0.5, 0.25, 1.0});
  ASSERT_EQ(call("Accumulate", {&r, &check}, out), 0);
  EXPECT_EQ(valuesOf<mreal>(*out), (std::vector<mreal>{0.5, 0.75, 1.75}));
  MTensor c = make.complexes({{1, 1}, {2, -3}, {0.5, 0}});
  ASSERT_EQ(call("Accumulate", {&c, &check}, out), 0);
  EXPECT_EQ(valuesOf<mcomplex>(*out), (std::vector<mcomplex>{{1, 1}, {3, -2}, {3.5, -2}}));

  MTensor big = make.ints({2147483647, 1});
  EXPECT_EQ(call("Accumulate", {&big, &check}, out), TALVEX_NAMED_ERR_OVERFLOW);
  // The first element is copied, not added to zero, so -2^31 may lead the
  // vector as it may lead the rows of a matrix.
  MTensor lowest = make.ints({kMintMin, 3}), lowestRow = make.ints({kMintMin, 3, 1, 1}, {2, 2});
  ASSERT_EQ(call("Accumulate", {&lowest, &check}, out), 0);
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{kMintMin, -2147483645}));
  ASSERT_EQ(call("Accumulate", {&lowestRow, &check}, out), 0);
  // The checked sum -2147483648 + 1 = -2147483647 lands exactly on the lowest value the range
  // check allows.
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{kMintMin, 3, -2147483647, 4}));
  // The sum becomes infinite at the second element, and adding -1e308 leaves it infinite, so a
  // test of the final sum still finds the overflow.
  MTensor huge = make.reals({1e308, 1e308, -1e308});
  EXPECT_EQ(call("Accumulate", {&huge, &check}, out), TALVEX_NAMED_ERR_OVERFLOW);
  MTensor hugeRows = make.reals({1e308, 1, 1e308, 1}, {2, 2});
  EXPECT_EQ(call("Accumulate", {&hugeRows, &check}, out), TALVEX_NAMED_ERR_OVERFLOW);

  // A scalar has no first level to run along and comes back as it is. A matrix with no rows keeps
  // its shape of 0 x 4 instead of being an error.
  MTensor one = make.scalar<mreal>(2.5), none = make.ints({}, {0, 4});
  ASSERT_EQ(call("Accumulate", {&one, &check}, out), 0);
  EXPECT_EQ(dimsOf(*out), std::vector<mint>{});
  EXPECT_EQ(valuesOf<mreal>(*out), (std::vector<mreal>{2.5}));
  ASSERT_EQ(call("Accumulate", {&none, &check}, out), 0);
  EXPECT_EQ(dimsOf(*out), (std::vector<mint>{0, 4}));
  EXPECT_EQ(call("Accumulate", {&v}, out), TALVEX_NAMED_ERR_ARGUMENTS);
}

// A real vector is judged by its final sum whatever its length: one
// element that is not finite is a final sum that is not finite.
TEST_F(Reductions, AccumulateOfAOneElementRealVectorTestsItsSum) {
  mint none = 0;
  MTensor *out = make.result();
  for (mreal bad : {kInf, -kInf, kNaN}) {
    MTensor v = make.reals({bad});
    EXPECT_EQ(call("Accumulate", {&v, &none}, out), TALVEX_NAMED_ERR_OVERFLOW) << bad;
    ASSERT_NE(*out, nullptr);  // filled all the same
    EXPECT_EQ(dimsOf(*out), (std::vector<mint>{1}));
  }
  MTensor fine = make.reals({-3.5});
  ASSERT_EQ(call("Accumulate", {&fine, &none}, out), 0);
  EXPECT_EQ(valuesOf<mreal>(*out), (std::vector<mreal>{-3.5}));
  // Shows that the first element is copied: 0.0 + -0.0 would be 0.0 and lose the sign, while -0.0
  // + -0.0 keeps it.
  MTensor negZero = make.reals({-0.0, -0.0});
  ASSERT_EQ(call("Accumulate", {&negZero, &none}, out), 0);
  EXPECT_TRUE(std::signbit(valuesOf<mreal>(*out)[0]));
  EXPECT_TRUE(std::signbit(valuesOf<mreal>(*out)[1]));
  // Rows of a matrix with one part are only copied.
  MTensor row = make.reals({kInf, 1.0}, {1, 2});
  EXPECT_EQ(call("Accumulate", {&row, &none}, out), 0);
}

// ---- "Differences" and "Ratios" ----

struct SuccessiveCase {
  // Also the name under which the operation is looked up, so it has to match the registry exactly.
  const char *name;
  std::vector<mreal> values;  // real input; also used as integers when integral
  std::vector<mint> dims;
  // Entry i says how many times the operation is applied along level i. Levels without an entry
  // are left alone, so an empty list returns the input unchanged.
  std::vector<mint> orders;
  // Each application shortens its level by one, down to 0 at the least: 4 elements with order 1
  // leave 3, and with order 5 leave none.
  std::vector<mint> wantDims;
  std::vector<mreal> want;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SuccessiveCase. Without it, a failing row would be shown as raw bytes.
void PrintTo(const SuccessiveCase &c, std::ostream *os) {
  *os << c.name << " of " << ::testing::PrintToString(c.dims) << " orders "
      << ::testing::PrintToString(c.orders);
}

class SuccessiveRows : public Reductions, public ::testing::WithParamInterface<SuccessiveCase> {};

TEST_P(SuccessiveRows, MatchTheListedResult) {
  const SuccessiveCase &c = GetParam();
  MTensor t = make.reals(c.values, c.dims), o = make.ints(c.orders);
  mint flags = 0;
  MTensor *out = make.result();
  ASSERT_EQ(call(c.name, {&t, &o, &flags}, out), 0);
  EXPECT_EQ(dimsOf(*out), c.wantDims);
  EXPECT_EQ(valuesOf<mreal>(*out), c.want);
}

// In the 3 x 3 row, subtracting rows gives {2, 3, 5} and {3, 5, 8}, and subtracting columns of
// those gives {1, 2} and {2, 3}. In the last row, the ratios of {1, 2, 8, 64} are {2, 4, 8}, whose
// own ratios are {2, 2}.
INSTANTIATE_TEST_SUITE_P(
    Listed, SuccessiveRows,
    ::testing::Values(
        SuccessiveCase{"Differences", {1, 4, 9, 16}, {4}, {1}, {3}, {3, 5, 7}},
        SuccessiveCase{"Differences", {1, 4, 9, 16}, {4}, {2}, {2}, {2, 2}},
        SuccessiveCase{"Differences", {1, 4, 9, 16}, {4}, {5}, {0}, {}},
        SuccessiveCase{"Differences", {1, 4, 9, 16}, {4}, {0}, {4}, {1, 4, 9, 16}},
        SuccessiveCase{"Differences", {1, 4, 9, 16}, {4}, {}, {4}, {1, 4, 9, 16}},
        // Mixed differences of a 3 x 3 matrix: rows, then columns.
        SuccessiveCase{"Differences", {1, 2, 4, 3, 5, 9, 6, 10, 17}, {3, 3}, {1, 1}, {2, 2},
                       {1, 2, 2, 3}},
        SuccessiveCase{"Differences", {1, 2, 4, 3, 5, 9}, {2, 3}, {0, 2}, {2, 1}, {1, 2}},
        SuccessiveCase{"Ratios", {1, 2, 8}, {3}, {1}, {2}, {2, 4}},
        SuccessiveCase{"Ratios", {1, 2, 8, 64}, {4}, {2}, {2}, {2, 2}}));

// Successive differences along one level by the definition.
template <class T>
std::vector<T> naiveDifferences(const std::vector<T> &v, std::vector<mint> &dims, mint level) {
  // Views the tensor as outer blocks of d slices with inner elements each, so element k of slice q
  // in block o is at (o * d + q) * inner + k. For a 2 x 3 matrix and level 1 this gives outer = 2,
  // d = 3 and inner = 1.
  mint outer = 1, inner = 1;
  for (mint i = 0; i < level; ++i) outer *= dims[i];
  for (std::size_t i = level + 1; i < dims.size(); ++i) inner *= dims[i];
  const mint d = dims[level];
  std::vector<T> r;
  for (mint o = 0; o < outer; ++o)
    for (mint q = 0; q + 1 < d; ++q)
      for (mint k = 0; k < inner; ++k)
        r.push_back(v[(o * d + q + 1) * inner + k] - v[(o * d + q) * inner + k]);
  // Updates the caller's shape to match the returned values, so that repeated calls for higher
  // orders can be chained. The level must have at least one element before the call.
  --dims[level];
  return r;
}

TEST_F(Reductions, DifferencesOfRandomTensorsMatchTheDefinition) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 40; ++round) {
    std::vector<mint> dims{2 + static_cast<mint>(rng() % 4), 1 + static_cast<mint>(rng() % 5),
                           1 + static_cast<mint>(rng() % 4)};
    std::vector<mint> v(dims[0] * dims[1] * dims[2]);
    for (mint &x : v) x = static_cast<mint>(rng() % 201) - 100;
    std::vector<mint> orders;
    const mint k = static_cast<mint>(rng() % 4);
    // Each order is smaller than its dimension, so no level shrinks to nothing. With at most 11
    // steps in total, values up to 100 grow to at most 100 * 2^11 = 204800, far from overflow
    // under the check.
    for (mint i = 0; i < k; ++i) orders.push_back(static_cast<mint>(rng() % dims[i]));
    std::vector<mint> want = v, wantDims = dims;
    for (mint i = 0; i < k; ++i)
      for (mint r = 0; r < orders[i]; ++r) want = naiveDifferences(want, wantDims, i);
    MTensor t = make.ints(v, dims), o = make.ints(orders);
    mint flags = kOverflowCheck;
    MTensor *out = make.result();
    ASSERT_EQ(call("Differences", {&t, &o, &flags}, out), 0);
    EXPECT_EQ(dimsOf(*out), wantDims);
    EXPECT_EQ(valuesOf<mint>(*out), want);
    EXPECT_EQ(valuesOf<mint>(t), v);  // the argument is left as it was
  }
}

// With the abort-poll flag set the loop asks the hook, which lets this
// runtime's operations finish.
TEST_F(Reductions, DifferencesPollTheAbortHookAndFinishWhenItAnswersZero) {
  MTensor t = make.ints({1, 4, 9, 16}), o = make.ints({2});
  mint flags = 0;
  MTensor *out = make.result();
  talvex::support::gAbortPollFlag = 1;
  const mint rc = call("Differences", {&t, &o, &flags}, out);
  // The flag is global, so it is cleared before the assertion: a failing ASSERT returns from the
  // test at once and would leave polling on for the tests that follow.
  talvex::support::gAbortPollFlag = 0;
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{2, 2}));
}

// Long parts run the kernels' blocked paths in place, output behind input.
TEST_F(Reductions, DifferencesOfLongRealPartsMatchTheDefinition) {
  std::mt19937 rng(66);
  std::uniform_real_distribution<mreal> u(-1.0, 1.0);
  const std::vector<std::vector<mint>> shapes{{700}, {30, 40}, {3, 600}};
  // Matched with shapes by index. The results are 697 elements, 28 x 37 and 2 x 598.
  const std::vector<std::vector<mint>> orderSets{{3}, {2, 3}, {1, 2}};
  for (std::size_t c = 0; c < shapes.size(); ++c) {
    std::vector<mint> dims = shapes[c];
    mint n = 1;
    for (mint d : dims) n *= d;
    std::vector<mreal> v(n);
    for (mreal &x : v) x = u(rng);
    std::vector<mreal> want = v;
    std::vector<mint> wantDims = dims;
    for (std::size_t i = 0; i < orderSets[c].size(); ++i)
      for (mint r = 0; r < orderSets[c][i]; ++r)
        want = naiveDifferences(want, wantDims, static_cast<mint>(i));
    MTensor t = make.reals(v, dims), o = make.ints(orderSets[c]);
    mint flags = kRealChecks | MF_CHECK_UNDERFLOW;
    MTensor *out = make.result();
    ASSERT_EQ(call("Differences", {&t, &o, &flags}, out), 0);
    EXPECT_EQ(dimsOf(*out), wantDims);
    // Exact equality of reals holds only if the operation makes the same subtractions as the
    // reference, since another grouping of the terms could round differently.
    EXPECT_EQ(valuesOf<mreal>(*out), want);
  }
}

TEST_F(Reductions, SuccessiveRejectsBadArgumentsAndFailingArithmetic) {
  mint flags = kOverflowCheck;
  MTensor iv = make.ints({1, 2, 4}), o1 = make.ints({1});
  MTensor *out = make.result();
  // Integers are refused as such: the ratios here would be 2 and 2, both whole numbers, and the
  // call still fails.
  EXPECT_EQ(call("Ratios", {&iv, &o1, &flags}, out), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("Differences", {&iv, &o1}, out), TALVEX_NAMED_ERR_ARGUMENTS);
  MTensor neg = make.ints({-1}), many = make.ints({1, 1}), realOrders = make.reals({1.0});
  MTensor matrixOrders = make.ints({1}, {1, 1});
  EXPECT_EQ(call("Differences", {&iv, &neg, &flags}, out), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("Differences", {&iv, &many, &flags}, out), TALVEX_ERR_DIMENSION);
  EXPECT_EQ(call("Differences", {&iv, &realOrders, &flags}, out), TALVEX_ERR_TYPE);
  EXPECT_EQ(call("Differences", {&iv, &matrixOrders, &flags}, out), TALVEX_ERR_RANK);
  // None of the rejected calls above may have created a result.
  EXPECT_EQ(*out, nullptr);

  MTensor wide = make.ints({-2147483647, 5});
  // 5 - (-2147483647) is 2147483652, just above the largest mint.
  EXPECT_EQ(call("Differences", {&wide, &o1, &flags}, out), TALVEX_NAMED_ERR_OVERFLOW);
  MTensor zero = make.reals({0.0, 1.0});
  mint realChecks = kRealChecks;
  EXPECT_EQ(call("Ratios", {&zero, &o1, &realChecks}, out), TALVEX_NAMED_ERR_OVERFLOW);
  MTensor c = make.complexes({{1, 1}, {0, 2}, {-2, 2}});
  ASSERT_EQ(call("Ratios", {&c, &o1, &realChecks}, out), 0);
  // Worked by hand: 2i / (1 + i) = 1 + i, and (-2 + 2i) / 2i = 1 + i.
  EXPECT_EQ(valuesOf<mcomplex>(*out), (std::vector<mcomplex>{{1, 1}, {1, 1}}));
  ASSERT_EQ(call("Differences", {&c, &o1, &realChecks}, out), 0);
  EXPECT_EQ(valuesOf<mcomplex>(*out), (std::vector<mcomplex>{{-1, 1}, {-2, 0}}));
}

// ---- "Norm" ----

TEST_F(Reductions, NormOfRealAndComplexVectors) {
  MTensor r = make.reals({3, -4}), c = make.complexes({{3, 4}, {0, -12}});
  // The order is optional and goes between the vector and the flags; without it the Euclidean norm
  // is taken. The largest mint stands for the maximum norm, which gives 4 for {3, -4}.
  mint flags = kRealChecks, one = 1, maxOrder = 2147483647, three = 3, zero = 0;
  mreal x = 0;
  ASSERT_EQ(call("Norm", {&r, &flags}, &x), 0);
  EXPECT_EQ(x, 5.0);
  ASSERT_EQ(call("Norm", {&r, &one, &flags}, &x), 0);
  EXPECT_EQ(x, 7.0);
  ASSERT_EQ(call("Norm", {&r, &maxOrder, &flags}, &x), 0);
  EXPECT_EQ(x, 4.0);
  ASSERT_EQ(call("Norm", {&r, &three, &flags}, &x), 0);
  // The cubes of the absolute values are 27 and 64, which add up to 91. The cube root is not
  // exact, hence the tolerance.
  EXPECT_NEAR(x, std::cbrt(91.0), 1e-14);
  ASSERT_EQ(call("Norm", {&c, &flags}, &x), 0);
  // The moduli of the two elements are 5 and 12, so the Euclidean norm is 13 and the sum below is
  // 17.
  EXPECT_EQ(x, 13.0);
  ASSERT_EQ(call("Norm", {&c, &one, &flags}, &x), 0);
  EXPECT_EQ(x, 17.0);
  EXPECT_EQ(call("Norm", {&r, &zero, &flags}, &x), TALVEX_ERR_NUMERICAL);
  MTensor i = make.ints({3, 4}), m = make.reals({1, 2, 3, 4}, {2, 2});
  EXPECT_EQ(call("Norm", {&i, &flags}, &x), TALVEX_ERR_TYPE);
  EXPECT_EQ(call("Norm", {&m, &flags}, &x), TALVEX_ERR_RANK);
  EXPECT_EQ(call("Norm", {&r}, &x), TALVEX_NAMED_ERR_ARGUMENTS);
  MTensor inf = make.reals({kInf, 1});
  // An infinite element is reported as a numerical error here, not with the overflow code that
  // "TotalAll" gives for one.
  EXPECT_EQ(call("Norm", {&inf, &flags}, &x), TALVEX_ERR_NUMERICAL);
}

// ---- memory ----

TEST_F(Reductions, AllocationFailuresAnswerFiveAndLeakNothing) {
  MTensor m = make.ints({1, 2, 3, 4, 5, 6}, {3, 2}), o = make.ints({1, 1});
  mint flags = kOverflowCheck;
  // Each operation writes to the result variable that walkResult passes in. The arguments are made
  // before the walk, so the repeated operation covers only the allocations of the call itself.
  const auto walk = [](std::function<mint(MTensor *)> op) {
    EXPECT_LE(walkResult(std::move(op), {TALVEX_ERR_MEMORY}), 20);
  };
  walk([&](MTensor *out) { return call("Total", {&m, &flags}, out); });
  walk([&](MTensor *out) { return call("Accumulate", {&m, &flags}, out); });
  walk([&](MTensor *out) { return call("Differences", {&m, &o, &flags}, out); });
}

}  // namespace
}  // namespace talvex::testing
