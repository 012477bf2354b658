// The dispatch tables: shape, the null pattern of every entry, and the
// entries that must be one and the same kernel.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/machfunc/machfunc.h"

namespace {

// unary: one string per code, 'x' = kernel present, '-' = null
constexpr const char *kUnaryPattern[76] = {
    "---", "-xx", "-xx", "-xx", "---", "-xx", "-xx", "-xx",  // 0
    "---", "-xx", "-xx", "-xx", "---", "-xx", "-xx", "-xx",  // 8
    "---", "-xx", "-xx", "-xx", "---", "-xx", "-xx", "-xx",  // 16
    "---", "-xx", "-xx", "-xx", "---", "-xx", "-xx", "-xx",  // 24
    "---", "xxx", "-xx", "-xx", "xxx", "xxx", "xxx", "xxx",  // 32
    "--x", "xxx", "--x", "xxx", "xxx", "xx-", "xx-", "xx-",  // 40
    "xx-", "xx-", "xx-", "xx-", "xxx", "xx-", "xx-", "xx-",  // 48
    "xxx", "-xx", "-xx", "x--", "x--", "x--", "x--", "x--",  // 56
    "xx-", "-xx", "-x-", "xxx", "xxx", "xxx", "-x-", "-x-",  // 64
    "-x-", "-x-", "-x-", "-x-",  // 72
};
// One row per code from 256 up. The nine characters flatten a 3 by 3 grid of operand types row by
// row: position p stands for entry [p / 3][p % 3]. In the chop row the marks at 4 and 7 are
// therefore entries [1][1] and [2][1].
constexpr const char *kBinaryPattern[22] = {
    "---------",  // 256
    "xxxxxxxxx",  // 257 plus
    "xxxxxxxxx",  // 258 subtract
    "xxxxxxxxx",  // 259 times
    "-xxxxxxxx",  // 260 div
    "xxxxxxxxx",  // 261 mod
    "xx-xx----",  // 262 quotient
    "xxxxxxxxx",  // 263 pow
    "-xxxxxxxx",  // 264 logbase
    "-xxxxxxxx",  // 265 atantwo
    "x--------",  // 266 bitand
    "x--------",  // 267 bitor
    "x--------",  // 268 bitxor
    "----x--x-",  // 269 chop
    "xxxxxxxxx",  // 270 abserr
    "-xxxxxxxx",  // 271 relerr
    "x---x---x",  // 272 maxabs
    "x--------",  // 273 intexp
    "x--------",  // 274 intlen
    "x--x--x--",  // 275 bitshiftleft
    "x--x--x--",  // 276 bitshiftright
    "x---x--x-",  // 277 absatleast
};

// Checked while compiling, so a table of another total size stops the build. The loops below use
// the same bounds. When a code is added, the pattern array needs its string too, because an
// element without an initialiser is a null pointer, which the loops would index.
TEST(DispatchTables, Shape) {
  static_assert(sizeof(machfunsarray_1) == 76 * 3 * sizeof(MachUnaryFn));
  static_assert(sizeof(machfunsarray_2) == 22 * 9 * sizeof(MachBinaryFn));
}

TEST(DispatchTables, UnaryNullPattern) {
  for (int code = 0; code < 76; ++code)
    for (int t = 0; t < 3; ++t) {
      // Comparing two booleans catches both directions: a kernel that is missing and one that
      // fills a slot meant to be null.
      const bool expected = kUnaryPattern[code][t] == 'x';
      EXPECT_EQ(machfunsarray_1[code][t] != nullptr, expected)
          << "unary code " << code << " operand type " << t + 2;
    }
}

TEST(DispatchTables, BinaryNullPattern) {
  for (int row = 0; row < 22; ++row)
    for (int p = 0; p < 9; ++p) {
      const bool expected = kBinaryPattern[row][p] == 'x';
      EXPECT_EQ(machfunsarray_2[row][p / 3][p % 3] != nullptr, expected)
          << "binary code " << row + 256 << " pair " << p;
    }
}

// The pattern tests see only whether a slot is filled, so two swapped kernels would pass there;
// comparing addresses pins the exact function. Binary codes start at 256, hence the subtraction:
// plus, 257, is row 1.
TEST(DispatchTables, IntegerArithmeticEntries) {
  EXPECT_EQ(machfunsarray_2[MF_PLUS - 256][0][0], &machfunc_ii_plus);
  EXPECT_EQ(machfunsarray_2[MF_SUBTRACT - 256][0][0], &machfunc_ii_subtract);
  EXPECT_EQ(machfunsarray_2[MF_TIMES - 256][0][0], &machfunc_ii_times);
  EXPECT_EQ(machfunsarray_2[MF_MOD - 256][0][0], &machfunc_ii_mod);
  EXPECT_EQ(machfunsarray_2[MF_MAXABS - 256][0][0], &machfunc_ii_maxabs);
  EXPECT_EQ(machfunsarray_1[MF_MINUS][0], &machfunc_i_minus);
  EXPECT_EQ(machfunsarray_1[MF_SQUARE][0], &machfunc_i_square);
  // For an integer the squared absolute value equals the square, so both codes share one kernel.
  EXPECT_EQ(machfunsarray_1[MF_ABSSQUARE][0], &machfunc_i_square);
}

TEST(DispatchTables, SharedKernels) {
  // One zero-writing kernel serves im, fracpart of integers and the parity
  // tests of reals.
  const MachUnaryFn zero = machfunsarray_1[MF_IM][0];
  // Two null entries would also compare equal; that the slots are filled is left to
  // UnaryNullPattern.
  EXPECT_EQ(machfunsarray_1[MF_IM][1], zero);
  EXPECT_EQ(machfunsarray_1[MF_FRACPART][0], zero);
  EXPECT_EQ(machfunsarray_1[MF_EVENQ][1], zero);
  EXPECT_EQ(machfunsarray_1[MF_ODDQ][1], zero);
  EXPECT_EQ(machfunsarray_1[MF_ARG][0], machfunsarray_1[MF_NEGATIVE][0]);
  // A unit step that is 1 from zero upward gives the same 0 or 1 as the nonnegative test.
  EXPECT_EQ(machfunsarray_1[MF_UNITSTEP][0], machfunsarray_1[MF_NONNEGATIVE][0]);
  EXPECT_EQ(machfunsarray_1[MF_UNITSTEP][1], machfunsarray_1[MF_NONNEGATIVE][1]);
  // Integers are already whole, so each rounding code reduces to a plain copy.
  for (int code : {MF_ROUND, MF_FLOOR, MF_CEILING, MF_INTPART, MF_COPY})
    EXPECT_EQ(machfunsarray_1[code][0], machfunsarray_1[MF_COPY][0]) << code;
}

}  // namespace
