// Integer power, bitwise operations, complement, bit length, shifts, digit
// counts and exact logarithms: documented edge rows, differential checks
// against 64-bit references, the failure-position contract and broadcasting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "runtime/machfunc/machfunc.h"
#include "runtime/machfunc/machfunc_internal.hpp"

namespace {

// Sentinel loaded into output slots before a call. Each kernel takes output, operands, element
// count, strides and flags, and returns 0 on success or the 1-based position of the first failing
// element. A slot still holding this value afterwards shows that the kernel did not write it, so
// the tests check the return code and the sentinel together.
constexpr mint kUntouched = 123456789;
// Strides in elements, ordered output, left operand, right operand. A stride of 0, used in the
// broadcast tests, rereads the same operand for the whole vector.
constexpr mint kOnes[3] = {1, 1, 1};
constexpr unsigned kInt = MF_CHECK_INTEGER_OVERFLOW;

// One scalar case: operands, check flags and the expected verdict. With a single element the
// return code can only be 0 for success or 1 for a failure at the first position.
struct IntRow {
  mint a, b;
  unsigned flags;
  mint rc, out;  // out checked only when rc == 0
};

// Runs each row as a vector of length one. A failing row must also leave the output at the
// sentinel, so a kernel that stores a result before detecting the failure is caught here.
void runRows(MachBinaryFn fn, const IntRow *rows, std::size_t n, const char *what) {
  for (std::size_t i = 0; i < n; ++i) {
    const IntRow &r = rows[i];
    mint out = kUntouched;
    const mint rc = fn(&out, &r.a, &r.b, 1, kOnes, r.flags);
    EXPECT_EQ(rc, r.rc) << what << " (" << r.a << ", " << r.b << ") flags " << r.flags;
    EXPECT_EQ(out, r.rc == 0 ? r.out : kUntouched) << what << " (" << r.a << ", " << r.b << ")";
  }
}

// Deduces the row count from the array, so a table can grow without a separate length to keep in
// step.
template <std::size_t N>
void runRows(MachBinaryFn fn, const IntRow (&rows)[N], const char *what) {
  runRows(fn, rows, N, what);
}

// Pairs values on either side of the 32-bit limit: 46340^2 = 2147395600 fits and 46341^2 =
// 2147488281 does not. Unchecked 3^20 = 3486784401 wraps to 3486784401 - 4294967296 = -808182895.
// 0^0 and 2^-1 fail even with no flags set, while bases 1 and -1 accept negative exponents.
TEST(IntPower, EdgeRows) {
  const IntRow rows[] = {
      {3, 4, kInt, 0, 81},         {-3, 3, kInt, 0, -27},     {1, -5, kInt, 0, 1},
      {-1, -3, kInt, 0, -1},       {-1, -4, 0, 0, 1},         {0, 0, 0, 1, 0},
      {0, 3, kInt, 0, 0},          {2, -1, 0, 1, 0},          {2, 30, kInt, 0, 1073741824},
      {2, 31, kInt, 1, 0},         {2, 31, 0, 0, INT32_MIN},  {2, 32, 0, 0, 1},
      {-2, 3, kInt, 0, -8},        {-2, 30, kInt, 0, 1073741824},
      {3, 20, 0, 0, -808182895},   {3, 20, kInt, 1, 0},       {46341, 2, kInt, 1, 0},
      {46340, 2, kInt, 0, 2147395600}, {7, 0, kInt, 0, 1},    {7, 1, kInt, 0, 7},
      {5, 31, kInt, 1, 0},         {3, 19, kInt, 0, 1162261467}, {-3, 19, kInt, 0, -1162261467},
      {1290, 3, kInt, 0, 2146689000}, {1291, 3, kInt, 1, 0},
      // A checked power never answers -2147483648, not even as b^1; the
      // unchecked one passes it through.
      {INT32_MIN, 1, kInt, 1, 0},  {INT32_MIN, 1, 0, 0, INT32_MIN}, {INT32_MIN, 0, kInt, 0, 1},
      {-2, 31, 0, 0, INT32_MIN},
  };
  runRows(machfunc_ii_pow, rows, "pow");
}

// Exact power in 128-bit-free form: stop as soon as the magnitude is out of
// reach, which is enough for the symmetric-range verdict.
bool exactPow(std::int64_t b, mint e, std::int64_t &out) {
  std::int64_t r = 1;
  for (mint k = 0; k < e; ++k) {
    // r is within 2^31 - 1 in magnitude before each step, so the product with any 32-bit base
    // stays below 2^62 and cannot overflow 64 bits.
    r *= b;
    // Stopping early is sound because a product can leave the range only when |b| >= 2, and
    // further factors then never bring it back. The lower limit is -2147483647, so (-2)^31 counts
    // as not fitting.
    if (r > 2147483647 || r < -2147483647) return false;
  }
  out = r;
  return true;
}

TEST(IntPower, CheckedMatchesExactAndUncheckedWraps) {
  std::mt19937 gen(5);
  for (int i = 0; i < 20000; ++i) {
    const mint b = static_cast<mint>(gen() % 2001) - 1000;
    const mint e = static_cast<mint>(gen() % 40);
    // 0^0 fails whatever the flags, as the edge rows show, but exactPow would answer 1 for it.
    if (b == 0 && e == 0) continue;
    mint out = kUntouched;
    std::int64_t want = 0;
    const bool fits = exactPow(b, e, want);
    const mint rc = machfunc_ii_pow(&out, &b, &e, 1, kOnes, kInt);
    if (fits) {
      ASSERT_EQ(rc, 0) << b << "^" << e;
      ASSERT_EQ(out, want) << b << "^" << e;
    } else {
      ASSERT_EQ(rc, 1) << b << "^" << e;
    }
    // Unchecked powers wrap modulo 2^32, except that powers of +-2 take the
    // exponent modulo 32 (a shift): 2^32 gives 1.
    std::uint32_t wrapped = 1;
    // For 2^33 this leaves one factor and expects 2, where plain wrapping would give 0.
    const mint reps = (b == 2 || b == -2) ? e % 32 : e;
    // The multiplication is unsigned because signed overflow is undefined; a negative base
    // converts modulo 2^32 and yields the same low 32 bits.
    for (mint k = 0; k < reps; ++k) wrapped *= static_cast<std::uint32_t>(b);
    ASSERT_EQ(machfunc_ii_pow(&out, &b, &e, 1, kOnes, 0), 0);
    ASSERT_EQ(out, static_cast<mint>(wrapped)) << b << "^" << e;
  }
}

TEST(IntPower, BroadcastExponentAndFailurePosition) {
  // One exponent for the whole vector, as a scalar right operand.
  const mint base[] = {2, 3, -4, 5, 2000, 6};
  const mint e = 3;
  mint out[6];
  for (mint &o : out) o = kUntouched;
  const mint s[3] = {1, 1, 0};
  // The return value counts from 1, so 5 names base[4]. The last element, 6^3 = 216, would fit but
  // must stay unwritten because work stops at the first failure.
  EXPECT_EQ(machfunc_ii_pow(out, base, &e, 6, s, kInt), 5);  // 2000^3 overflows
  const mint want[] = {8, 27, -64, 125, kUntouched, kUntouched};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], want[k]) << k;
}

// A result of INT32_MIN is a failure even with flags 0. For example, -2147483647 & -2 is
// 0x80000001 & 0xFFFFFFFE = 0x80000000, which is rejected.
TEST(Bitwise, EdgeRows) {
  const IntRow andRows[] = {{-2147483647, -2, 0, 1, 0}, {12, 10, 0, 0, 8}, {-1, -1, 0, 0, -1}};
  const IntRow orRows[] = {{12, 10, 0, 0, 14}, {INT32_MIN, 0, 0, 1, 0}, {-8, 3, 0, 0, -5}};
  const IntRow xorRows[] = {{12, 10, 0, 0, 6}, {-1, 2147483647, 0, 1, 0}, {-1, 5, 0, 0, -6}};
  runRows(machfunc_ii_bitand, andRows, "bitand");
  runRows(machfunc_ii_bitor, orRows, "bitor");
  runRows(machfunc_ii_bitxor, xorRows, "bitxor");
}

TEST(Bitwise, LongVectorsMatchReferenceAndStopAtFirstFailure) {
  std::mt19937 gen(9);
  const mint n = 1000;
  std::vector<mint> a(n), b(n), out(n, kUntouched);
  for (mint k = 0; k < n; ++k) {
    a[k] = static_cast<mint>(gen());
    b[k] = static_cast<mint>(gen()) & 0x7FFFFFFF;  // a result of INT_MIN needs both negative
  }
  ASSERT_EQ(machfunc_ii_bitand(out.data(), a.data(), b.data(), n, kOnes, 0), 0);
  for (mint k = 0; k < n; ++k) ASSERT_EQ(out[k], a[k] & b[k]);
  // Plant a failing element at position 700.
  a[699] = INT32_MIN;
  // Both operands now have the sign bit and share no other bit, so the AND is exactly INT32_MIN.
  // Setting only one of them would not produce the failing result.
  b[699] = INT32_MIN | 5;
  // The successful call above filled every slot, so the sentinels must be restored before the tail
  // can be checked as unwritten.
  std::fill(out.begin(), out.end(), kUntouched);
  ASSERT_EQ(machfunc_ii_bitand(out.data(), a.data(), b.data(), n, kOnes, 0), 700);
  for (mint k = 0; k < 699; ++k) ASSERT_EQ(out[k], a[k] & b[k]);
  for (mint k = 699; k < n; ++k) ASSERT_EQ(out[k], kUntouched);
}

// Complement fails only where the result would be INT32_MIN, that is for 2147483647. Bit length of
// a negative x is that of its complement: -256 maps to 255 and needs 8 bits, -257 maps to 256 and
// needs 9.
TEST(Unary, ComplementAndBitLength) {
  const MachUnaryFn bitnot = machfunsarray_1[MF_BITNOT][0];
  const MachUnaryFn bitlength = machfunsarray_1[MF_BITLENGTH][0];
  ASSERT_NE(bitnot, nullptr);
  ASSERT_NE(bitlength, nullptr);
  const mint s[2] = {1, 1};
  const struct { mint x, rc, out; } notRows[] = {
      {0, 0, -1}, {-1, 0, 0}, {2147483647, 1, 0}, {INT32_MIN, 0, 2147483647}, {5, 0, -6}};
  for (const auto &r : notRows) {
    mint out = kUntouched;
    EXPECT_EQ(bitnot(&out, &r.x, 1, s, 0), r.rc) << r.x;
    EXPECT_EQ(out, r.rc == 0 ? r.out : kUntouched) << r.x;
  }
  const struct { mint x, bits; } lenRows[] = {
      {0, 0}, {-1, 0}, {1, 1}, {-2, 1}, {255, 8}, {-256, 8}, {-257, 9},
      {2147483647, 31}, {INT32_MIN, 31}};
  for (const auto &r : lenRows) {
    mint out = kUntouched;
    EXPECT_EQ(bitlength(&out, &r.x, 1, s, kInt), 0);
    EXPECT_EQ(out, r.bits) << r.x;
  }
  // In place over a vector with a failure at position 3.
  mint v[] = {1, 2, 2147483647, 4};
  // Output and input are the same array here, so an unwritten slot shows its original input
  // instead of a sentinel: 2147483647 and 4 survive.
  EXPECT_EQ(bitnot(v, v, 4, s, 0), 3);
  EXPECT_EQ(v[0], -2);
  EXPECT_EQ(v[1], -3);
  EXPECT_EQ(v[2], 2147483647);
  EXPECT_EQ(v[3], 4);
}

// A negative count reverses the direction, and shifts work on the magnitude, so -5 right by 1
// gives -2 and not the -3 of an arithmetic shift. Zero accepts any count. INT32_MIN fails even for
// a shift by 0, because its magnitude 2^31 is out of range, but halves to -1073741824.
TEST(IntShift, EdgeRows) {
  const IntRow left[] = {{1, 30, 0, 0, 1073741824}, {1, 31, 0, 1, 0}, {7, 32, 0, 1, 0},
                         {0, 100, 0, 0, 0},         {-3, 2, 0, 0, -12}, {5, -1, 0, 0, 2},
                         {INT32_MIN, 0, 0, 1, 0},   {-1, 30, 0, 0, -1073741824},
                         {3, -40, 0, 0, 0}};
  const IntRow right[] = {{-5, 1, 0, 0, -2}, {-1, 1, 0, 0, 0}, {7, 40, 0, 0, 0},
                          {7, 32, 0, 0, 0},  {8, -2, 0, 0, 32}, {1, -31, 0, 1, 0},
                          {INT32_MIN, 1, 0, 0, -1073741824}, {100, 2, kInt, 0, 25}};
  runRows(machfunc_ii_bitshiftleft, left, "shift left");
  runRows(machfunc_ii_bitshiftright, right, "shift right");
}

TEST(IntShift, DirectionArgumentAndReferenceOnRandomOperands) {
  std::mt19937 gen(21);
  for (int i = 0; i < 20000; ++i) {
    // The extra random right shift spreads operands over all magnitudes; raw 32-bit draws would
    // nearly all be too large to shift left by more than a few bits.
    const mint x = static_cast<mint>(gen()) >> (gen() % 32);
    const mint c = static_cast<mint>(gen() % 81) - 40;
    // The direction multiplies the count: 1 shifts left, -1 right, 2 doubles the count and 0
    // cancels it. The effective shift s therefore spans -80 to 80.
    for (mint dir : {1, -1, 2, 0}) {
      const std::int64_t s = std::int64_t{c} * dir;
      // Widening before negation matters for INT32_MIN, whose magnitude 2^31 does not fit in 32
      // bits.
      const std::int64_t m = x < 0 ? -std::int64_t{x} : x;
      bool ok = true;
      std::int64_t want = 0;
      // Zero must be tested before the overflow branch, since it succeeds at any count. Counts of
      // -32 and below clear any 32-bit magnitude, and handling them here keeps the later right
      // shift below the 64-bit width.
      if (x == 0 || s <= -32) {
        want = 0;
      } else if (s >= 0) {
        // The s >= 32 test has to come first: it limits the shift to 31, so m << s is at most 2^62
        // and stays defined. A nonzero m shifted by 32 or more is out of range anyway.
        if (s >= 32 || (m << s) > 2147483647) ok = false;
        else want = m << s;
      } else {
        want = m >> -s;
      }
      // Restoring the sign after shifting the magnitude is what makes right shifts truncate toward
      // zero.
      if (x < 0) want = -want;
      mint out = kUntouched;
      const mint rc = machfunc_ii_bitshift(&out, &x, &c, 1, kOnes, 0, dir);
      ASSERT_EQ(rc, ok ? 0 : 1) << x << " by " << s;
      if (ok) {
        ASSERT_EQ(out, want) << x << " by " << s;
      }
    }
  }
}

TEST(IntShift, StridedVectorWithBroadcastCount) {
  const mint x[] = {1, 0, 2, 0, 1 << 29, 0, 3};  // read with stride 2
  const mint count = 2;
  mint out[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  const mint s[3] = {1, 2, 0};
  // The failing element is x[4] = 2^29, which becomes 2^31, yet the result is 3: positions count
  // elements, not array slots. The 3 that follows would give 12 but is never written.
  EXPECT_EQ(machfunc_ii_bitshiftleft(out, x, &count, 4, s, 0), 3);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 8);
  EXPECT_EQ(out[2], kUntouched);
  EXPECT_EQ(out[3], kUntouched);
}

// One real-valued case; left selects the kernel, and a negative count turns that kernel's
// direction around.
struct RealShiftRow {
  mreal x;
  mint count;
  bool left;
  unsigned flags;
  mint rc;
  mreal out;
};

// Without flags a nonzero result must still lie between 2^-1074 and the largest finite double, so
// 2^1024 and 2^-1080 both fail. The underflow flag raises the lower limit to the smallest normal,
// 2^-1022. Infinity passes through unless the overflow flag is set.
TEST(RealShift, EdgeRows) {
  const mreal inf = std::numeric_limits<mreal>::infinity();
  const RealShiftRow rows[] = {
      {1.5, 3, true, 0, 0, 12.0},
      {1.0, 1030, true, 0, 1, 0},
      {1.0, -1080, false, 0, 1, 0},
      {1.0, 1080, false, 0, 1, 0},
      {0.0, 5000, true, 0, 0, 0.0},
      {-3.0, 2, false, 0, 0, -0.75},
      {1.0, 1023, true, MF_CHECK_OVERFLOW, 0, 0x1p1023},
      {1.0, 1024, true, 0, 1, 0},
      {1.0, -1074, true, 0, 0, 0x1p-1074},
      {1.0, -1074, true, MF_CHECK_UNDERFLOW, 1, 0},
      {1.0, -1022, true, MF_CHECK_UNDERFLOW, 0, 0x1p-1022},
      {inf, 1, true, MF_CHECK_OVERFLOW, 1, 0},
      {inf, 1, true, 0, 0, inf},
      {5.0, 0, true, MF_CHECK_OVERFLOW | MF_CHECK_UNDERFLOW, 0, 5.0},
      {0x1p-1074, 1074, true, 0, 0, 1.0},
  };
  for (const auto &r : rows) {
    // The real-valued counterpart of the integer sentinel; no row expects it as a result.
    mreal out = -999.0;
    const MachBinaryFn fn = r.left ? machfunc_di_bitshiftleft : machfunc_di_bitshiftright;
    EXPECT_EQ(fn(&out, &r.x, &r.count, 1, kOnes, r.flags), r.rc) << r.x << " by " << r.count;
    EXPECT_EQ(out, r.rc == 0 ? r.out : -999.0) << r.x << " by " << r.count;
  }
}

TEST(RealShift, MatchesLdexpOnRandomValues) {
  std::mt19937_64 gen(17);
  std::uniform_real_distribution<mreal> mant(-1.0, 1.0);
  for (int i = 0; i < 20000; ++i) {
    // Scales run from 2^-300 to 2^299 and counts from -600 to 599, so results stay well inside the
    // normal range. Every shift should succeed and match ldexp exactly, with no rounding.
    const mreal x = std::ldexp(mant(gen), static_cast<int>(gen() % 600) - 300);
    const mint c = static_cast<mint>(gen() % 1200) - 600;
    mreal out = 0;
    ASSERT_EQ(machfunc_di_bitshift(&out, &x, &c, 1, kOnes, 3, 1), 0);
    ASSERT_EQ(out, std::ldexp(x, c));
  }
}

// Either part can make the element fail. Unlike the real shift, a result too small to represent
// becomes zero when no underflow check is requested.
TEST(ComplexShift, Rows) {
  struct Row {
    mcomplex x;
    mint shift;  // signed: left when positive
    unsigned flags;
    mint rc;
    mcomplex out;
  };
  const Row rows[] = {
      {{1.5, -2.0}, 3, 0, 0, {12.0, -16.0}},
      {{0.0, 1.0}, 1030, 0, 1, {}},
      {{0.0, 0.0}, 5000, 0, 0, {0.0, 0.0}},
      {{0.0, 1.0}, -4, MF_CHECK_UNDERFLOW, 0, {0.0, 0.0625}},  // a zero part is exempt
      {{1.0, 0x1p-1000}, -60, 0, 0, {0x1p-60, 0x1p-1060}},      // parts may go subnormal
      {{1.0, 0x1p-1000}, -60, MF_CHECK_UNDERFLOW, 1, {}},
      {{1.0, 0x1p1000}, 23, MF_CHECK_OVERFLOW, 0, {0x1p23, 0x1p1023}},
      {{1.0, 0x1p1000}, 24, 0, 1, {}},
      {{1.0, 0.0}, -2000, 0, 0, {0.0, 0.0}},  // no lower bound
      {{1.0, 0.0}, -2000, MF_CHECK_UNDERFLOW, 1, {}},
      {{-3.0, 5.0}, 0, 3, 0, {-3.0, 5.0}},
  };
  for (const auto &r : rows) {
    // Each row runs twice, once as a left shift by shift and once as a right shift by its
    // negation; both must give the same answer.
    for (mint dir : {1, -1}) {
      mcomplex out{-9.0, -9.0};
      const mint count = r.shift * dir;
      const MachBinaryFn fn = dir == 1 ? machfunc_ci_bitshiftleft : machfunc_ci_bitshiftright;
      EXPECT_EQ(fn(&out, &r.x, &count, 1, kOnes, r.flags), r.rc) << r.shift;
      if (r.rc == 0) {
        EXPECT_EQ(out.re, r.out.re) << r.shift;
        EXPECT_EQ(out.im, r.out.im) << r.shift;
      } else {
        EXPECT_EQ(out.re, -9.0) << r.shift;
      }
    }
  }
}

// intexp counts how often the base divides the value: 40 = 8 * 5 gives 3 in base 2, and 0 fails
// because there is no limit. intlen counts digits, so 48 has 2 in base 7 and 49 has 3, while 0 has
// none. Both ignore the sign and reject base 1.
TEST(Digits, IntexpAndIntlenRows) {
  const IntRow expRows[] = {{40, 2, 0, 0, 3}, {-40, 2, 0, 0, 3}, {7, 2, 0, 0, 0}, {0, 2, 0, 1, 0},
                            {8, 1, 0, 1, 0},  {1000, 10, 0, 0, 3}, {INT32_MIN, 2, 0, 0, 31},
                            {81, -3, 0, 1, 0}, {162, 3, 0, 0, 4}};
  const IntRow lenRows[] = {{0, 10, 0, 0, 0},   {-999, 10, 0, 0, 3}, {1000, 10, 0, 0, 4},
                            {255, 16, 0, 0, 2}, {256, 16, 0, 0, 3},  {8, 2, 0, 0, 4},
                            {5, 1, 0, 1, 0},    {10, 10, 0, 0, 2},   {99, 10, 0, 0, 2},
                            {100, 10, 0, 0, 3}, {1, 7, 0, 0, 1},     {-1, 2, 0, 0, 1},
                            {INT32_MIN, 2, 0, 0, 32}, {2147483647, 10, 0, 0, 10},
                            {2147483647, 2147483647, 0, 0, 2}, {48, 7, 0, 0, 2}, {49, 7, 0, 0, 3}};
  runRows(machfunc_ii_intexp, expRows, "intexp");
  runRows(machfunc_ii_intlen, lenRows, "intlen");
}

TEST(Digits, IntlenMatchesDecimalDigitsAndPowerOfTwoRule) {
  std::mt19937 gen(4);
  for (int i = 0; i < 20000; ++i) {
    const mint x = static_cast<mint>(gen()) >> (gen() % 31);
    for (mint b : {2, 3, 4, 8, 10, 16, 32, 1024, 65536, 7}) {
      // Negating in 64 bits keeps INT32_MIN valid, and the unsigned magnitude then divides down to
      // zero once per digit.
      std::uint64_t m = x < 0 ? -std::int64_t{x} : x;
      mint digits = 0;
      for (; m != 0; m /= b) ++digits;
      mint out = kUntouched;
      ASSERT_EQ(machfunc_ii_intlen(&out, &x, &b, 1, kOnes, 0), 0);
      ASSERT_EQ(out, digits) << x << " base " << b;
    }
  }
}

TEST(Digits, UnaryFormsUseBaseTenWithCallerStrides) {
  const mint x[] = {1000, 0, 250, 0, 0, 0};
  mint out[6] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
  // Output and input both advance by two, so results land in slots 0, 2 and 4 and the odd slots
  // must keep their sentinel.
  const mint s[2] = {2, 2};  // elements 1000, 250, 0
  EXPECT_EQ(machfunc_i_intexp(out, x, 3, s, 0), 3);  // intexp of 0 fails
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(out[4], kUntouched);
  EXPECT_EQ(out[1], kUntouched);
  EXPECT_EQ(machfunc_i_intlen(out, x, 3, s, 0), 0);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(machfunc_i_intlen(out, x, 0, s, 0), 0);
  // With a negative count the strides are not needed, so a null pointer is accepted.
  EXPECT_EQ(machfunc_i_intlen(out, x, -1, nullptr, 0), 0);
  EXPECT_EQ(machfunsarray_1[MF_INTEXP1][0], machfunc_i_intexp);
  EXPECT_EQ(machfunsarray_1[MF_INTLEN1][0], machfunc_i_intlen);
}

// Only exact powers succeed: 1024 gives 10, while 6 and 110 fail instead of being rounded. Zero
// and negative values fail too, including INT32_MIN, although it has a single bit set.
TEST(ExactLogarithms, Rows) {
  const mint s[2] = {1, 1};
  const struct { MachUnaryFn fn; mint x, rc, out; } rows[] = {
      {machfunc_i_logtwo, 1024, 0, 10}, {machfunc_i_logtwo, 6, 1, 0},   {machfunc_i_logtwo, 0, 1, 0},
      {machfunc_i_logtwo, 1, 0, 0},     {machfunc_i_logtwo, -4, 1, 0},  {machfunc_i_logtwo, INT32_MIN, 1, 0},
      {machfunc_i_logtwo, 1 << 30, 0, 30},
      {machfunc_i_logten, 1, 0, 0},     {machfunc_i_logten, 100000, 0, 5}, {machfunc_i_logten, 110, 1, 0},
      {machfunc_i_logten, 20, 1, 0},    {machfunc_i_logten, 0, 1, 0},   {machfunc_i_logten, -10, 1, 0},
      {machfunc_i_logten, 1000000000, 0, 9},
  };
  for (const auto &r : rows) {
    mint out = kUntouched;
    EXPECT_EQ(r.fn(&out, &r.x, 1, s, 0), r.rc) << r.x;
    EXPECT_EQ(out, r.rc == 0 ? r.out : kUntouched) << r.x;
  }
  EXPECT_EQ(machfunsarray_1[MF_LOGTWO][0], machfunc_i_logtwo);
  EXPECT_EQ(machfunsarray_1[MF_LOGTEN][0], machfunc_i_logten);
}

TEST(Tables, EntriesOfThisFamily) {
  // Binary operation codes start at 256 in this table, hence the offset. The two type indices
  // follow the operands: 0 is mint, 1 is mreal and 2 is mcomplex.
  auto at = [](mint code, int a, int b) { return machfunsarray_2[code - 256][a][b]; };
  EXPECT_EQ(at(MF_POW, 0, 0), machfunc_ii_pow);
  EXPECT_EQ(at(MF_BITAND, 0, 0), machfunc_ii_bitand);
  EXPECT_EQ(at(MF_BITOR, 0, 0), machfunc_ii_bitor);
  EXPECT_EQ(at(MF_BITXOR, 0, 0), machfunc_ii_bitxor);
  EXPECT_EQ(at(MF_INTEXP, 0, 0), machfunc_ii_intexp);
  EXPECT_EQ(at(MF_INTLEN, 0, 0), machfunc_ii_intlen);
  EXPECT_EQ(at(MF_BITSHIFTLEFT, 0, 0), machfunc_ii_bitshiftleft);
  EXPECT_EQ(at(MF_BITSHIFTLEFT, 1, 0), machfunc_di_bitshiftleft);
  EXPECT_EQ(at(MF_BITSHIFTLEFT, 2, 0), machfunc_ci_bitshiftleft);
  EXPECT_EQ(at(MF_BITSHIFTRIGHT, 0, 0), machfunc_ii_bitshiftright);
  EXPECT_EQ(at(MF_BITSHIFTRIGHT, 1, 0), machfunc_di_bitshiftright);
  EXPECT_EQ(at(MF_BITSHIFTRIGHT, 2, 0), machfunc_ci_bitshiftright);
  EXPECT_EQ(machfunsarray_1[MF_BITNOT][0], talvex::mf::i_bitnot);
  EXPECT_EQ(machfunsarray_1[MF_BITLENGTH][0], talvex::mf::i_bitlength);
}

// Long vectors through the blocked path with a broadcast count: every
// element before the failing one written, it and the rest untouched, for
// the real and complex shifts in both directions.
TEST(Contract, ShiftVectorsStopAtFirstFailure) {
  const mint n = 600, bad = 421;  // 1-based position of the failing element
  const mint strides[3] = {1, 1, 0};
  for (mint dir : {1, -1}) {
    const mint count = 3;  // left: +3, right: -3
    std::vector<mreal> x(n), out(n, -9.0);
    std::vector<mcomplex> cx(n), cout(n, mcomplex{-9.0, -9.0});
    for (mint k = 0; k < n; ++k) {
      x[k] = 1.0 + k;
      cx[k] = mcomplex{1.0 + k, -0.5 * k};
    }
    // Shifting up overflows the exponent; shifting down falls below -1074.
    x[bad - 1] = dir == 1 ? 0x1p1022 : 0x1p-1072;
    // The real part is zero and shifts without trouble, so the failure must come from the
    // imaginary part alone.
    cx[bad - 1] = mcomplex{0.0, dir == 1 ? 0x1p1022 : 0x1p-1072};
    // The complex shift has no lower bound of its own, so the downward case needs the underflow
    // flag to fail; the upward case fails without flags.
    const unsigned flags = dir == 1 ? 0u : unsigned{MF_CHECK_UNDERFLOW};
    const MachBinaryFn real = dir == 1 ? machfunc_di_bitshiftleft : machfunc_di_bitshiftright;
    const MachBinaryFn cplx = dir == 1 ? machfunc_ci_bitshiftleft : machfunc_ci_bitshiftright;
    const mint step = dir == 1 ? 3 : -3;
    ASSERT_EQ(real(out.data(), x.data(), &count, n, strides, flags), bad) << dir;
    ASSERT_EQ(cplx(cout.data(), cx.data(), &count, n, strides, flags), bad) << dir;
    for (mint k = 0; k < n; ++k) {
      if (k < bad - 1) {
        ASSERT_EQ(out[k], std::ldexp(x[k], step)) << k;
        ASSERT_EQ(cout[k].re, std::ldexp(cx[k].re, step)) << k;
        ASSERT_EQ(cout[k].im, std::ldexp(cx[k].im, step)) << k;
      } else {
        ASSERT_EQ(out[k], -9.0) << k;
        ASSERT_EQ(cout[k].re, -9.0) << k;
        ASSERT_EQ(cout[k].im, -9.0) << k;
      }
    }
  }
}

// An empty or negative count is a success, not an error. One output slot is shared by all the
// calls, so the single check at the end covers every kernel.
TEST(Contract, CountZeroOrNegativeWritesNothing) {
  const mint a = 3, b = 4;
  mint out = kUntouched;
  for (MachBinaryFn fn : {machfunc_ii_pow, machfunc_ii_bitand, machfunc_ii_intlen,
                          machfunc_ii_bitshiftleft}) {
    EXPECT_EQ(fn(&out, &a, &b, 0, kOnes, kInt), 0);
    EXPECT_EQ(fn(&out, &a, &b, -1, kOnes, kInt), 0);
  }
  EXPECT_EQ(out, kUntouched);
}

}  // namespace
