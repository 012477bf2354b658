// "IntegerDigits", "IteratorCountI", "IteratorCountR", "CopyTensor" and
// "CoerceTensor".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/harness.hpp"

namespace talvex::testing {
namespace {


// Drives small numeric and tensor services by name, handing each one an array of argument
// addresses and a place for its result, then checks the returned code before it reads the result.
// Fixed rows pin edge cases, and seeded random rounds compare digits and step counts with values
// worked out independently. Tensors and result slots come from the fixture's make member, and a
// slot is often passed to several calls in a row, so later calls also have to cope with a result
// left by an earlier one.
class SmallServices : public ::testing::Test {
 protected:
  Tensors make;
};

// One row of the digit table. The digits are listed from the most significant down and are
// compared only when rc is 0.
struct DigitsCase {
  mint n, base, length;  // length -1: automatic
  mint rc;
  std::vector<mint> digits;
};

// A given length pads with zeros on the left or keeps the low digits, so 1234 at length 2 gives 3,
// 4. The sign is dropped, so -5 in base 2 reads 1, 0, 1. The smallest integer has magnitude
// 2147483648, which in base 2147483647 is 1 * 2147483647 + 1, hence 1, 1.
const DigitsCase kDigits[] = {
    {1234, 10, -1, 0, {1, 2, 3, 4}},
    {1234, 10, 6, 0, {0, 0, 1, 2, 3, 4}},
    {1234, 10, 2, 0, {3, 4}},
    {1234, 10, 0, 0, {}},
    {-5, 2, -1, 0, {1, 0, 1}},
    {0, 10, -1, 0, {0}},
    {-2147483647 - 1, 10, -1, 0, {2, 1, 4, 7, 4, 8, 3, 6, 4, 8}},
    {-2147483647 - 1, 2147483647, -1, 0, {1, 1}},
    {255, 16, -1, 0, {15, 15}},
    {5, 1, -1, TALVEX_ERR_NUMERICAL, {}},
    {5, -3, -1, TALVEX_ERR_NUMERICAL, {}},
};

TEST_F(SmallServices, IntegerDigitsRows) {
  for (const DigitsCase &c : kDigits) {
    mint n = c.n, base = c.base, length = c.length;
    MTensor *out = make.result();
    std::vector<void *> args{&n, &base};
    // A length of -1 in a row means the argument is left out, so the service is called with two
    // arguments and picks the length itself.
    if (length >= 0) args.push_back(&length);
    ASSERT_EQ(call("IntegerDigits", args, out), c.rc) << c.n << " base " << c.base;
    if (c.rc == 0) {
      EXPECT_EQ(valuesOf<mint>(*out), c.digits) << c.n << " base " << c.base;
    }
  }
  // Here -1 really is passed as the length, unlike in the table, and has to be refused. The result
  // slot must still be null after both failures.
  mint n = 5, base = 10, negative = -1;
  MTensor *out = make.result();
  EXPECT_EQ(call("IntegerDigits", {&n, &base, &negative}, out), TALVEX_ERR_NUMERICAL);
  EXPECT_EQ(call("IntegerDigits", {&n}, out), TALVEX_NAMED_ERR_ARGUMENTS);
  EXPECT_EQ(*out, nullptr);
}

TEST_F(SmallServices, IntegerDigitsRebuildTheNumber) {
  std::mt19937 rng(8);
  MTensor *out = make.result();  // reused by every call
  for (int round = 0; round < 300; ++round) {
    mint n = static_cast<mint>(rng());
    // Bases run from 2 to 41, so digits above 9 and above 35 occur too.
    mint base = 2 + static_cast<mint>(rng() % 40);
    ASSERT_EQ(call("IntegerDigits", {&n, &base}, out), 0);
    std::uint64_t value = 0;
    const std::vector<mint> d = valuesOf<mint>(*out);
    ASSERT_FALSE(d.empty());
    // A leading zero is allowed only as the single digit of the number 0.
    if (d.size() > 1) {
      EXPECT_NE(d[0], 0);
    }
    for (mint x : d) {
      ASSERT_TRUE(x >= 0 && x < base);
      // Horner's scheme from the top digit: 1, 0, 1 in base 2 goes 1, 2, 5.
      value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(x);
    }
    // Widening before llabs matters for -2147483648, whose magnitude does not fit the 32-bit
    // range.
    EXPECT_EQ(value, static_cast<std::uint64_t>(std::llabs(static_cast<long long>(n))));
  }
}

struct IterICase {
  std::vector<mint> args;
  mint rc, count;
};

// The count is the number of whole steps from start to end, not of values visited: 1 to 10 by 3
// gives 9 / 3 = 3. It may be negative, as 5 to 1 gives -4. The full integer range is refused
// because its difference, 4294967295, does not fit.
TEST_F(SmallServices, IteratorCountIRows) {
  const IterICase rows[] = {
      {{1, 10, 3}, 0, 3},
      {{5, 1}, 0, -4},
      {{1, 10}, 0, 9},
      {{10, 1, -2}, 0, 4},
      {{-2147483647 - 1, 2147483647}, TALVEX_ERR_NUMERICAL, 0},
      {{-2147483647, 0, -1}, 0, -2147483647},
      {{1, 10, 0}, TALVEX_ERR_NUMERICAL, 0},
      {{1, 10, 3, 99}, 0, 9},  // the step is read only with exactly three
      {{1}, TALVEX_NAMED_ERR_ARGUMENTS, 0},
  };
  for (const IterICase &c : rows) {
    // The argument array needs addresses of mutable values, and the rows are const, so each row is
    // copied first.
    std::vector<mint> a = c.args;
    std::vector<void *> args;
    for (mint &x : a) args.push_back(&x);
    mint out = 0;
    ASSERT_EQ(call("IteratorCountI", args, &out), c.rc) << a[0];
    if (c.rc == 0) {
      EXPECT_EQ(out, c.count) << a[0];
    }
  }
}

// Unlike the integer service, an end behind the start is an error here rather than a negative
// count, and a zero or NaN step answers -1. A part step is dropped: 1.0 to 5.5 gives 4.
TEST_F(SmallServices, IteratorCountRRows) {
  struct Row {
    std::vector<mreal> args;
    mint rc, count;
  };
  const mreal nan = std::numeric_limits<mreal>::quiet_NaN();
  const Row rows[] = {
      {{0.0, 1.0, 0.1}, 0, 10},  // the end, reached within rounding, counts
      {{0.0, 1.0, 0.0}, -1, 0},
      {{0.0, 1.0, nan}, -1, 0},
      {{5.0, 1.0}, TALVEX_ERR_NUMERICAL, 0},
      {{1.0, 5.0}, 0, 4},
      {{1.0, 5.5}, 0, 4},
      {{5.0, 1.0, -0.5}, 0, 8},
      {{0.0, 1e10}, TALVEX_ERR_NUMERICAL, 0},
      {{nan, 1.0}, TALVEX_ERR_NUMERICAL, 0},
      {{0.0}, TALVEX_NAMED_ERR_ARGUMENTS, 0},
      {{0.0, 1.0, 1.0, 1.0}, TALVEX_NAMED_ERR_ARGUMENTS, 0},
  };
  for (const Row &c : rows) {
    std::vector<mreal> a = c.args;
    std::vector<void *> args;
    for (mreal &x : a) args.push_back(&x);
    // The odd starting value makes a call that answers 0 without writing its result fail the
    // comparison.
    mint out = -99;
    ASSERT_EQ(call("IteratorCountR", args, &out), c.rc) << a[0] << " " << a.size();
    if (c.rc == 0) {
      EXPECT_EQ(out, c.count) << a[0] << " " << a[1];
    }
  }
  // Against counting the steps one by one, for steps that are exact in
  // binary (so the count is unambiguous).
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    // Steps are 0.25, 0.5, 1, 2 or 4, and starts are whole numbers from -100 to 99.
    mreal a = static_cast<int>(rng() % 200) - 100, s = std::ldexp(1.0, static_cast<int>(rng() % 5) - 2);
    // The end lies 0 to 49 steps past the start, half the time with an extra half step that must
    // not be counted.
    mreal e = a + s * static_cast<int>(rng() % 50) + s * 0.5 * (rng() % 2);
    mint want = 0;
    for (mreal x = a + s; x <= e; x += s) ++want;
    mint out = -99;
    ASSERT_EQ(call("IteratorCountR", {&a, &e, &s}, &out), 0);
    EXPECT_EQ(out, want) << a << " " << e << " " << s;
  }
}

TEST_F(SmallServices, CopyTensorGivesStorageOfItsOwn) {
  MTensor t = make.reals({1.5, -2, 3, 4}, {2, 2});
  MTensor *out = make.result();
  ASSERT_EQ(call("CopyTensor", {&t}, out), 0);
  EXPECT_NE((*out)->data, t->data);
  EXPECT_EQ(dimsOf(*out), (std::vector<mint>{2, 2}));
  EXPECT_EQ(valuesOf<mreal>(*out), valuesOf<mreal>(t));
  // Into an existing result of another type and shape.
  MTensor i = make.ints({7});
  // The slot still holds the 2 by 2 real tensor, so type, rank and length all have to change.
  ASSERT_EQ(call("CopyTensor", {&i}, out), 0);
  EXPECT_EQ(dimsOf(*out), (std::vector<mint>{1}));
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{7}));
  EXPECT_EQ(call("CopyTensor", {&i, &i}, out), TALVEX_NAMED_ERR_ARGUMENTS);
  MTensor none = nullptr;
  // The argument's address is valid here, but the tensor variable it points to is null.
  EXPECT_EQ(call("CopyTensor", {&none}, out), TALVEX_ERR_TYPE);
}

TEST_F(SmallServices, CoerceTensorConverts) {
  MTensor i = make.ints({1, 2}, {1, 2});
  mint toReal = TALVEX_TYPE_REAL, toInt = TALVEX_TYPE_INTEGER, toComplex = TALVEX_TYPE_COMPLEX;
  MTensor *out = make.result();
  ASSERT_EQ(call("CoerceTensor", {&toReal, &i}, out), 0);
  EXPECT_EQ(dimsOf(*out), (std::vector<mint>{1, 2}));
  EXPECT_EQ(valuesOf<mreal>(*out), (std::vector<mreal>{1.0, 2.0}));
  MTensor r = make.reals({2.5, 3.5, -0.4});
  ASSERT_EQ(call("CoerceTensor", {&toInt, &r}, out), 0);
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{2, 4, 0}));  // ties to even
  MTensor c = make.complexes({{2.6, 9}, {-1.5, 1}});
  // Only the real part is converted, so 2.6+9i gives 3, and -1.5 rounds to the even -2.
  ASSERT_EQ(call("CoerceTensor", {&toInt, &c}, out), 0);
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{3, -2}));
  ASSERT_EQ(call("CoerceTensor", {&toComplex, &r}, out), 0);
  EXPECT_EQ(valuesOf<mcomplex>(*out), (std::vector<mcomplex>{{2.5, 0}, {3.5, 0}, {-0.4, 0}}));
  // An element with no integer value is reported, not left unwritten.
  MTensor bad = make.reals({1.0, std::nan(""), 2.0});
  EXPECT_EQ(call("CoerceTensor", {&toInt, &bad}, out), TALVEX_ERR_NUMERICAL);
  MTensor far = make.complexes({{1.0, 0}, {1e10, 0}});
  EXPECT_EQ(call("CoerceTensor", {&toInt, &far}, out), TALVEX_ERR_NUMERICAL);
  mint boolean = TALVEX_TYPE_BOOLEAN;
  EXPECT_EQ(call("CoerceTensor", {&boolean, &i}, out), TALVEX_ERR_TYPE);
  EXPECT_EQ(call("CoerceTensor", {&i}, out), TALVEX_NAMED_ERR_ARGUMENTS);
  // The argument's own variable as the result.
  MTensor *selfVar = make.result();
  *selfVar = make.ints({4, 5});
  // Both variables now hold the same tensor, so the conversion reads and replaces one object.
  MTensor arg = *selfVar;
  ASSERT_EQ(call("CoerceTensor", {&toReal, &arg}, selfVar), 0);
  EXPECT_EQ(valuesOf<mreal>(*selfVar), (std::vector<mreal>{4.0, 5.0}));
  *selfVar = nullptr;
}

TEST_F(SmallServices, AllocationFailuresAnswerFiveAndLeakNothing) {
  MTensor t = make.reals({1, 2, 3}, {3, 1});
  mint toComplex = TALVEX_TYPE_COMPLEX, n = 987654, base = 10;
  // The bound of 10 keeps a check on how far walkResult has to go before an operation succeeds.
  const auto ladder = [](std::function<mint(MTensor *)> op) {
    EXPECT_LE(walkResult(std::move(op), {TALVEX_ERR_MEMORY}), 10);
  };
  ladder([&](MTensor *out) { return call("CopyTensor", {&t}, out); });
  ladder([&](MTensor *out) { return call("CoerceTensor", {&toComplex, &t}, out); });
  ladder([&](MTensor *out) { return call("IntegerDigits", {&n, &base}, out); });
}

}  // namespace
}  // namespace talvex::testing
