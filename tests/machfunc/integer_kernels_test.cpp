// Checked integer arithmetic: edge cases, the failure-position contract,
// strides, and a differential check against exact 64-bit arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"

namespace {

namespace mf = talvex::mf;

// Runs the integer kernels on hand-picked edges and on generated vectors, comparing both the
// return code and the output buffer. A kernel returns 0 on success or the 1-based position of the
// first failing element, and output from that position on must keep its old contents. Buffers
// therefore start out filled with kUntouched, so a stray write shows up. One table of cases drives
// two parameterized tests, and separate tests cover unary kernels, counts, strides, aliasing, long
// runs and a 64-bit reference.
constexpr mint kUntouched = 0x5A5A5A5A;
// Under the overflow check this value counts as a failing result: plus(-2147483648, 0) returns 1,
// while -2147483647 is still accepted.
constexpr mint kMinInt = INT32_MIN;
// Strides are in elements, ordered output, first operand, second operand. Unary kernels are handed
// the same array.
constexpr mint kUnit[3] = {1, 1, 1};
constexpr unsigned kChk = MF_CHECK_INTEGER_OVERFLOW;

struct BinaryCase {
  const char *name;
  MachBinaryFn fn;
  mint a, b;
  unsigned flags;
  mint rc;   // 0 or 1
  mint out;  // expected output (kUntouched when rc is 1)
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// BinaryCase. Without it a failing case would print as raw bytes.
void PrintTo(const BinaryCase &c, std::ostream *os) {
  *os << c.name << "(" << c.a << ", " << c.b << ") flags " << c.flags;
}

// With flags 0, plus, subtract and times wrap: 65536 * 65536 is 2^32 and gives 0. The flag does
// not govern failures such as a zero divisor, quotient(kMinInt, -1), or a tolerance of 0 or less
// in absatleast. Quotient rounds toward negative infinity, so -7 / 2 gives -4, and mod takes the
// divisor's sign, so 7 mod -3 gives -2.
const BinaryCase kBinaryCases[] = {
    {"plus", machfunc_ii_plus, 2147483647, 1, kChk, 1, kUntouched},
    {"plus", machfunc_ii_plus, 2147483647, 1, 0, 0, kMinInt},
    {"plus", machfunc_ii_plus, -2147483647, -1, kChk, 1, kUntouched},
    {"plus", machfunc_ii_plus, -2147483648, 0, kChk, 1, kUntouched},
    {"plus", machfunc_ii_plus, -1073741824, -1073741824, kChk, 1, kUntouched},
    {"plus", machfunc_ii_plus, 3, 4, kChk, 0, 7},
    {"plus", machfunc_ii_plus, -2147483647, 0, kChk, 0, -2147483647},
    {"subtract", machfunc_ii_subtract, 0, -2147483647, kChk, 0, 2147483647},
    {"subtract", machfunc_ii_subtract, -2, 2147483647, kChk, 1, kUntouched},
    {"subtract", machfunc_ii_subtract, -1, 2147483647, kChk, 1, kUntouched},
    {"subtract", machfunc_ii_subtract, 0, kMinInt, 0, 0, kMinInt},
    {"times", machfunc_ii_times, 46340, 46340, kChk, 0, 2147395600},
    {"times", machfunc_ii_times, 46341, 46341, kChk, 1, kUntouched},
    {"times", machfunc_ii_times, 65536, 32768, kChk, 1, kUntouched},
    {"times", machfunc_ii_times, -65536, 32768, kChk, 1, kUntouched},
    {"times", machfunc_ii_times, 0, kMinInt, kChk, 0, 0},
    {"times", machfunc_ii_times, kMinInt, 1, kChk, 1, kUntouched},
    {"times", machfunc_ii_times, 65536, 65536, 0, 0, 0},
    {"times", machfunc_ii_times, -3, 715827882, kChk, 0, -2147483646},
    {"mod", machfunc_ii_mod, -7, 3, 0, 0, 2},
    {"mod", machfunc_ii_mod, 7, -3, 0, 0, -2},
    {"mod", machfunc_ii_mod, -7, -3, 0, 0, -1},
    {"mod", machfunc_ii_mod, 6, 3, 0, 0, 0},
    {"mod", machfunc_ii_mod, 5, 0, 0, 1, kUntouched},
    {"mod", machfunc_ii_mod, kMinInt, -1, 0, 0, 0},
    {"mod", machfunc_ii_mod, kMinInt, 3, 0, 0, 1},
    {"quotient", mf::ii_quotient, 7, 2, 0, 0, 3},
    {"quotient", mf::ii_quotient, -7, 2, 0, 0, -4},
    {"quotient", mf::ii_quotient, 7, -2, 0, 0, -4},
    {"quotient", mf::ii_quotient, -8, 2, 0, 0, -4},
    {"quotient", mf::ii_quotient, 1, 0, 0, 1, kUntouched},
    {"quotient", mf::ii_quotient, kMinInt, -1, 0, 1, kUntouched},
    {"quotient", mf::ii_quotient, kMinInt, 1, 0, 0, kMinInt},
    {"abserr", mf::ii_abserr, 3, 10, 0, 0, 7},
    {"abserr", mf::ii_abserr, 2147483647, -1, 0, 1, kUntouched},
    {"abserr", mf::ii_abserr, -2147483647, 0, 0, 0, 2147483647},
    {"maxabs", machfunc_ii_maxabs, -9, 4, 0, 0, 9},
    {"maxabs", machfunc_ii_maxabs, 3, -3, 0, 0, 3},
    {"absatleast", mf::ii_absatleast, -5, 5, 0, 0, 1},
    {"absatleast", mf::ii_absatleast, 4, 5, 0, 0, 0},
    {"absatleast", mf::ii_absatleast, 4, 0, 0, 1, kUntouched},
    {"absatleast", mf::ii_absatleast, 4, -1, 0, 1, kUntouched},
};

class IntegerBinary : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(IntegerBinary, OneElement) {
  const BinaryCase &c = GetParam();
  // Starting from the sentinel lets one comparison serve both outcomes, since failing rows list
  // kUntouched as their output.
  mint out = kUntouched;
  EXPECT_EQ(c.fn(&out, &c.a, &c.b, 1, kUnit, c.flags), c.rc);
  EXPECT_EQ(out, c.out);
}

// The same case as element 3 of a five-element vector: the position is
// reported and the failing element and the later ones stay unwritten.
TEST_P(IntegerBinary, ThirdOfFive) {
  const BinaryCase &c = GetParam();
  // The neighbours must succeed under each kernel in the table, which is why their second operand
  // is 1: a valid divisor and a positive tolerance.
  mint a[5] = {1, 2, c.a, 4, 5};
  mint b[5] = {1, 1, c.b, 1, 1};
  mint out[5] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
  const mint rc = c.fn(out, a, b, 5, kUnit, c.flags);
  EXPECT_EQ(rc, c.rc == 0 ? 0 : 3);
  EXPECT_EQ(out[2], c.out);
  EXPECT_NE(out[0], kUntouched);
  EXPECT_NE(out[1], kUntouched);
  if (c.rc != 0) {
    EXPECT_EQ(out[3], kUntouched);
    EXPECT_EQ(out[4], kUntouched);
  }
}

// Each row becomes one instance of both tests, named by its index, so rows may share the same name
// string.
INSTANTIATE_TEST_SUITE_P(Edges, IntegerBinary, ::testing::ValuesIn(kBinaryCases));

TEST(IntegerUnary, MinusPassesIntMinThrough) {
  const mint in[4] = {5, -7, 2147483647, kMinInt};
  mint out[4];
  // Negating INT32_MIN has no 32-bit result, yet the call must return 0 even with the check flag
  // set and hand the value back unchanged.
  ASSERT_EQ(machfunc_i_minus(out, in, 4, kUnit, kChk), 0);
  EXPECT_EQ(out[0], -5);
  EXPECT_EQ(out[1], 7);
  EXPECT_EQ(out[2], -2147483647);
  EXPECT_EQ(out[3], kMinInt);
}

TEST(IntegerUnary, SquareChecksWhateverTheFlags) {
  mint out = kUntouched;
  const mint big = 46341, edge = -46340;
  // 46341 squared is 2147488281, just past 2147483647, while 46340 squared is 2147395600 and fits.
  // The failing call comes first so that out still holds the sentinel when it is examined.
  EXPECT_EQ(machfunc_i_square(&out, &big, 1, kUnit, 0), 1);
  EXPECT_EQ(out, kUntouched);
  EXPECT_EQ(machfunc_i_square(&out, &edge, 1, kUnit, 0), 0);
  EXPECT_EQ(out, 2147395600);
}

TEST(IntegerLoop, NonPositiveCountWritesNothing) {
  mint a = 1, b = 2, out = kUntouched;
  for (mint n : {0, -1}) {
    EXPECT_EQ(machfunc_ii_plus(&out, &a, &b, n, kUnit, kChk), 0);
    EXPECT_EQ(machfunc_i_minus(&out, &a, n, kUnit, 0), 0);
  }
  EXPECT_EQ(out, kUntouched);
}

TEST(IntegerLoop, StrideZeroBroadcastsEitherOperand) {
  std::vector<mint> v(600);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<mint>(i);
  const mint ten = 10;
  std::vector<mint> out(v.size());
  // A stride of 0 rereads the same element, which is what keeps the kernel inside the single value
  // ten. Subtraction is used because it is not commutative, so swapped operands would change the
  // results.
  const mint scalarSecond[3] = {1, 1, 0};
  ASSERT_EQ(machfunc_ii_subtract(out.data(), v.data(), &ten, 600, scalarSecond, kChk), 0);
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(out[i], v[i] - 10);
  const mint scalarFirst[3] = {1, 0, 1};
  ASSERT_EQ(machfunc_ii_subtract(out.data(), &ten, v.data(), 600, scalarFirst, kChk), 0);
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(out[i], 10 - v[i]);
}

TEST(IntegerLoop, InPlace) {
  std::vector<mint> v(1000, 3);
  // Output and both operands share one buffer. An element processed twice would end up as 81
  // instead of 9.
  ASSERT_EQ(machfunc_ii_times(v.data(), v.data(), v.data(), 1000, kUnit, kChk), 0);
  for (mint x : v) EXPECT_EQ(x, 9);
}

// A failure deep inside a long unit-stride run (the blocked path) is found
// at its exact position, with everything before it written.
TEST(IntegerLoop, FailureInsideALongRun) {
  // Positions are 1-based and sit at both ends of the run, around element 256 and in the middle.
  // For 256 the bad value goes to index 255, so indices 0 to 254 must hold 3 and the rest stay
  // untouched.
  for (mint failAt : {1, 255, 256, 257, 700, 1000}) {
    std::vector<mint> a(1000, 1), b(1000, 2), out(1000, kUntouched);
    a[static_cast<std::size_t>(failAt - 1)] = 2147483647;
    ASSERT_EQ(machfunc_ii_plus(out.data(), a.data(), b.data(), 1000, kUnit, kChk), failAt);
    for (mint i = 0; i < 1000; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], i < failAt - 1 ? 3 : kUntouched);
  }
}

// Exact 64-bit reference over boundary values and strides.
TEST(IntegerLoop, DifferentialAgainstExactArithmetic) {
  const mint values[] = {0, 1, -1, 2, -2, 46340, -46340, 46341, -46341, 65536, -65536,
                         1073741824, -1073741824, 2147483647, -2147483647, kMinInt};
  constexpr int kN = sizeof(values) / sizeof(values[0]);
  struct Op {
    MachBinaryFn fn;
    // Captureless lambdas convert to this pointer type. The largest magnitude they produce is
    // 2^62, from kMinInt times itself, so the reference cannot overflow.
    std::int64_t (*exact)(std::int64_t, std::int64_t);
  };
  const Op ops[] = {
      {machfunc_ii_plus, [](std::int64_t x, std::int64_t y) { return x + y; }},
      {machfunc_ii_subtract, [](std::int64_t x, std::int64_t y) { return x - y; }},
      {machfunc_ii_times, [](std::int64_t x, std::int64_t y) { return x * y; }},
  };
  // The largest output stride is 2 and the largest first-operand stride is 3, which sets the
  // buffer sizes below. A larger stride here needs larger buffers.
  const mint strideSets[][3] = {{1, 1, 1}, {2, 3, 1}, {1, 1, 0}, {1, 0, 1}};
  for (const Op &op : ops)
    for (const auto &s : strideSets)
      for (int i = 0; i < kN; ++i) {
        // Vector of length kN whose first operand is values[i] throughout
        // and whose second runs over all values.
        std::vector<mint> a(3 * kN, values[i]), b(3 * kN), out(2 * kN, kUntouched);
        for (int j = 0; j < kN; ++j) b[static_cast<std::size_t>(j * s[2])] = values[j];
        // With stride 0 the loop above wrote all values to b[0] and left the last one there. This
        // must follow it, because the expected results use values[0].
        if (s[2] == 0) b[0] = values[0];
        const mint rc = op.fn(out.data(), a.data(), b.data(), kN, s, kChk);
        mint expectRc = 0;
        for (int j = 0; j < kN; ++j) {
          const std::int64_t e = op.exact(values[i], s[2] == 0 ? values[0] : values[j]);
          // The accepted range is symmetric, so an exact result of -2147483648 is a failure
          // although it fits in 32 bits.
          if (e > 2147483647 || e < -2147483647) {
            expectRc = j + 1;
            // Elements after the first failure are not compared, since the kernel is expected to
            // stop there.
            break;
          }
          EXPECT_EQ(out[static_cast<std::size_t>(j * s[0])], static_cast<mint>(e));
        }
        EXPECT_EQ(rc, expectRc);
        if (expectRc != 0) {
          // The failing position counts elements, so it is scaled by the output stride: position 3
          // with stride 2 is index 4.
          EXPECT_EQ(out[static_cast<std::size_t>((expectRc - 1) * s[0])], kUntouched);
        }
      }
}

}  // namespace
