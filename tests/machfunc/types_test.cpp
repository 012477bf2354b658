// Type inference tables in full, limits and float classification.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "runtime/machfunc/machfunc.h"

namespace {

// Compares the type inference functions with hand-written tables, then checks the minimum and
// maximum helpers and the classification of doubles. A unary row gives a list of operation codes
// one set of answers for operand types 2, 3 and 4; the test spreads the rows over arrays indexed
// by code and asks the functions about every code and type, including ones outside the tables.
// Binary rows hold one code each with nine answers. An unknown code or type must give result type
// 0 and range type 7, which are also the defaults of the arrays.
struct UnaryExpect {
  std::vector<mint> codes;
  mint v[3];
  bool flag[3];
};

// The rows as the code generator's documentation lists them: explicit code
// lists, operand types integer, real, complex.
const std::vector<mint> kTrig = {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15,
                                 17, 18, 19, 21, 22, 23, 25, 26, 27, 29, 30, 31};

// The first row is the shared list of 24 codes plus five more, 29 in all; together with the other
// rows that makes the 67 codes the test counts.
std::vector<UnaryExpect> resultRows() {
  std::vector<mint> first = kTrig;
  for (mint c : {34, 35, 57, 58, 65}) first.push_back(c);
  return {
      {first, {0, 3, 4}, {}},
      {{33, 38, 39}, {2, 3, 3}, {}},
      {{36, 37, 43, 52, 56, 68, 69}, {2, 3, 4}, {}},
      {{40}, {0, 0, 4}, {}},
      {{41}, {2, 2, 3}, {}},
      {{42}, {0, 0, 3}, {}},
      {{44}, {2, 2, 4}, {}},
      {{45, 46, 47, 48, 54, 55, 64}, {2, 2, 0}, {}},
      {{49, 50, 51, 53}, {0, 2, 0}, {}},
      {{59, 60, 61, 62, 63}, {2, 0, 0}, {}},
      {{66, 70, 71, 72, 73, 74, 75}, {0, 3, 0}, {}},
      {{67}, {2, 2, 2}, {}},
  };
}

// Covers the same 67 codes, but grouped differently, because the range type can be wider than the
// result type. For code 17 and a real operand the result is 3 while the range is 4. The answer -1
// is distinct from the 7 used for unknown cases.
std::vector<UnaryExpect> rangeRows() {
  return {
      {{1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 19, 23, 25, 29, 34, 58, 65}, {7, 3, 4}, {}},
      {{17, 18, 21, 22, 26, 27, 30, 31, 35, 57}, {7, 4, 4}, {}},
      {{33, 38}, {2, 3, 3}, {}},
      {{36, 37}, {2, 4, 4}, {}},
      {{39}, {2, 3, 3}, {true, true, false}},
      {{40}, {-1, -1, 4}, {}},
      {{41}, {2, 2, 3}, {}},
      {{42}, {-1, -1, 3}, {}},
      {{43, 52, 56, 68, 69}, {2, 3, 4}, {}},
      {{44}, {2, 2, 4}, {}},
      {{45, 46, 47, 48, 54, 55}, {1, 1, 7}, {true, true, false}},
      {{49, 50, 51, 53}, {-1, 2, 7}, {}},
      {{59, 60, 61, 62, 63}, {2, 7, 7}, {}},
      {{64}, {2, 2, 7}, {}},
      {{66, 70, 71, 72, 73, 74, 75}, {7, 3, 7}, {}},
      {{67}, {2, 2, 2}, {}},
  };
}

TEST(TypeInference, UnaryTablesEveryCodeAndType) {
  mint result[80][3], range[80][3];
  // Eighty rows leave room past the last code, 75. The flags start out false, so codes without a
  // row expect a flag of 0.
  bool flag[80][3] = {};
  for (auto &r : result) r[0] = r[1] = r[2] = 0;
  // A code that appears in no row, such as 4, keeps these defaults and is still asked about below.
  for (auto &r : range) r[0] = r[1] = r[2] = 7;
  int covered = 0;
  for (const auto &row : resultRows())
    for (mint c : row.codes) {
      for (int k = 0; k < 3; ++k) result[c][k] = row.v[k];
      // Counting entries exposes a code that was left out or listed twice, which the array alone
      // would hide because a later row simply overwrites an earlier one.
      ++covered;
    }
  EXPECT_EQ(covered, 75 - 8);  // every code 1..75 but the empty fourth trig codes
  covered = 0;
  for (const auto &row : rangeRows())
    for (mint c : row.codes) {
      for (int k = 0; k < 3; ++k) {
        range[c][k] = row.v[k];
        flag[c][k] = row.flag[k];
      }
      ++covered;
    }
  EXPECT_EQ(covered, 75 - 8);
  for (mint code = -2; code < 80; ++code)
    for (mint type = 0; type <= 5; ++type) {
      // Guards the array reads below: codes -2 and -1 and types 0, 1 and 5 must not be used as
      // indices.
      const bool known = code >= 0 && code < 76 && type >= 2 && type <= 4;
      const mint wantResult = known ? result[code][type - 2] : 0;
      const mint wantRange = known ? range[code][type - 2] : 7;
      const mint wantFlag = known && flag[code][type - 2] ? 1 : 0;
      EXPECT_EQ(ReturnType1(code, type), wantResult) << code << " " << type;
      // Neither 0 nor 1, so the check shows that the flag is written on each call, unknown codes
      // included.
      mint f = 99;
      EXPECT_EQ(ReturnRangeType1(code, type, &f), wantRange) << code << " " << type;
      EXPECT_EQ(f, wantFlag) << code << " " << type;
    }
  EXPECT_EQ(ReturnRangeType1(46, 3, nullptr), 1);  // a null flag output is not written
}

// Nine answers per code, for the pairs ii id ic di dd dc ci cd cc.
struct BinaryExpect {
  mint code;
  mint result[9];
  mint range[9];
};

// Rows must stay in ascending code order without gaps, since the test derives the expected code
// from the row number.
constexpr BinaryExpect kBinary[] = {
    {257, {2, 3, 4, 3, 3, 4, 4, 4, 4}, {2, 3, 4, 3, 3, 4, 4, 4, 4}},
    {258, {2, 3, 4, 3, 3, 4, 4, 4, 4}, {2, 3, 4, 3, 3, 4, 4, 4, 4}},
    {259, {2, 3, 4, 3, 3, 4, 4, 4, 4}, {2, 3, 4, 3, 3, 4, 4, 4, 4}},
    {260, {0, 3, 4, 3, 3, 4, 4, 4, 4}, {7, 3, 4, 3, 3, 4, 4, 4, 4}},
    {261, {2, 3, 4, 3, 3, 4, 4, 4, 4}, {2, 3, 4, 3, 3, 4, 4, 4, 4}},
    {262, {2, 2, 0, 2, 2, 0, 0, 0, 0}, {2, 2, 7, 2, 2, 7, 7, 7, 7}},
    {263, {2, 3, 4, 3, 3, 4, 4, 4, 4}, {2, 4, 4, 3, 4, 4, 4, 4, 4}},
    {264, {0, 3, 4, 3, 3, 4, 4, 4, 4}, {7, 4, 4, 4, 4, 4, 4, 4, 4}},
    {265, {0, 3, 4, 3, 3, 4, 4, 4, 4}, {7, 3, 4, 3, 3, 4, 4, 4, 4}},
    {266, {2, 0, 0, 0, 0, 0, 0, 0, 0}, {2, 7, 7, 7, 7, 7, 7, 7, 7}},
    {267, {2, 0, 0, 0, 0, 0, 0, 0, 0}, {2, 7, 7, 7, 7, 7, 7, 7, 7}},
    {268, {2, 0, 0, 0, 0, 0, 0, 0, 0}, {2, 7, 7, 7, 7, 7, 7, 7, 7}},
    {269, {0, 0, 0, 0, 3, 0, 0, 4, 0}, {7, 7, 7, 7, 3, 7, 7, 4, 7}},
    {270, {2, 3, 3, 3, 3, 3, 3, 3, 3}, {2, 3, 3, 3, 3, 3, 3, 3, 3}},
    {271, {0, 3, 3, 3, 3, 3, 3, 3, 3}, {7, 3, 3, 3, 3, 3, 3, 3, 3}},
    {272, {2, 0, 0, 0, 3, 0, 0, 0, 3}, {2, 7, 7, 7, 3, 7, 7, 7, 3}},
    {273, {2, 0, 0, 0, 0, 0, 0, 0, 0}, {2, 7, 7, 7, 7, 7, 7, 7, 7}},
    {274, {2, 0, 0, 0, 0, 0, 0, 0, 0}, {2, 7, 7, 7, 7, 7, 7, 7, 7}},
    {275, {2, 0, 0, 3, 0, 0, 4, 0, 0}, {2, 7, 7, 3, 7, 7, 4, 7, 7}},
    {276, {2, 0, 0, 3, 0, 0, 4, 0, 0}, {2, 7, 7, 3, 7, 7, 4, 7, 7}},
    {277, {2, 2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2, 2}},
};

TEST(TypeInference, BinaryTablesEveryCodeAndPair) {
  int rows = 0;
  for (const auto &row : kBinary) {
    // Stops at the first row out of sequence, before its answers are compared under the wrong
    // code.
    ASSERT_EQ(row.code, 257 + rows++);
    for (int k = 0; k < 9; ++k) {
      // Turns the column into an operand pair: k = 5 gives t1 = 3 and t2 = 4, the dc column.
      const mint t1 = 2 + k / 3, t2 = 2 + k % 3;
      EXPECT_EQ(ReturnType2(row.code, t1, t2), row.result[k]) << row.code << " " << t1 << t2;
      EXPECT_EQ(ReturnRangeType2(row.code, t1, t2), row.range[k]) << row.code << " " << t1 << t2;
    }
  }
  EXPECT_EQ(rows, 21);
  // 256 and 278 are the direct neighbours of the table, where an off-by-one bound would show.
  for (mint code : {0, 255, 256, 278, 1000})
    for (mint t1 = 2; t1 <= 4; ++t1)
      for (mint t2 = 2; t2 <= 4; ++t2) {
        EXPECT_EQ(ReturnType2(code, t1, t2), 0) << code;
        EXPECT_EQ(ReturnRangeType2(code, t1, t2), 7) << code;
      }
  // Unknown operand types.
  EXPECT_EQ(ReturnType2(257, 1, 2), 0);
  EXPECT_EQ(ReturnRangeType2(257, 5, 2), 7);
  // Code 277 answers 2 for every valid pair, so a 0 here shows that the operand types are examined
  // even when the answer does not depend on them.
  EXPECT_EQ(ReturnType2(277, 0, 0), 0);
}

TEST(TypeInference, DocumentedSpotValues) {
  mint f = -5;
  EXPECT_EQ(ReturnType2(260, 2, 2), 0);
  // Two reals have result type 3 for this code, yet the range type is complex.
  EXPECT_EQ(ReturnRangeType2(263, 3, 3), 4);
  EXPECT_EQ(ReturnRangeType1(35, 3, &f), 4);
  // The flag started at -5, so a 0 here was written by the call.
  EXPECT_EQ(f, 0);
  EXPECT_EQ(ReturnType1(35, 3), 3);
  EXPECT_EQ(ReturnRangeType1(49, 2, &f), -1);
  EXPECT_EQ(ReturnRangeType1(46, 3, &f), 1);
  EXPECT_EQ(f, 1);
}

TEST(Limits, NaNOrderAndSecondNames) {
  const mreal nan = std::numeric_limits<mreal>::quiet_NaN();
  // A comparison with NaN is false, so the second argument comes back whichever side the NaN is
  // on. Swapping the operands inside these helpers would change that.
  EXPECT_EQ(mrealmin(nan, 1.0), 1.0);
  EXPECT_TRUE(std::isnan(mrealmin(1.0, nan)));
  EXPECT_EQ(mrealmax(nan, 1.0), 1.0);
  EXPECT_TRUE(std::isnan(mrealmax(1.0, nan)));
  EXPECT_EQ(mrealmin(-2.0, 3.0), -2.0);
  EXPECT_EQ(mrealmax(-2.0, 3.0), 3.0);
  // Equal arguments answer b: -0.0 and 0.0 tell which one came back.
  EXPECT_TRUE(std::signbit(mrealmin(0.0, -0.0)));
  EXPECT_TRUE(std::signbit(mrealmax(0.0, -0.0)));
  // Equal addresses require one function under two names; a separate wrapper would not pass.
  EXPECT_EQ(&dblmin, &mrealmin);
  EXPECT_EQ(&dblmax, &mrealmax);
  EXPECT_TRUE(std::isnan(dblmin(1.0, nan)));
  EXPECT_EQ(dblmax(4.0, 5.0), 5.0);
  EXPECT_EQ(mintmin(-3, 7), -3);
  EXPECT_EQ(mintmax(-3, 7), 7);
  // The two extremes are further apart than an int can hold, so a version based on subtraction
  // would overflow here.
  EXPECT_EQ(mintmin(INT32_MIN, 2147483647), INT32_MIN);
  EXPECT_EQ(mintmax(INT32_MIN, 2147483647), 2147483647);
}

TEST(Classification, TestException) {
  const mreal inf = std::numeric_limits<mreal>::infinity();
  // Subnormals and both zeros count as ordinary numbers, 0. Infinities are told apart by sign, 2
  // and 3, while a NaN is 1 whatever its sign or kind.
  const struct { mreal x; mint want; } rows[] = {
      {0.0, 0}, {-0.0, 0}, {1e308, 0}, {4.9e-324, 0}, {inf, 2}, {-inf, 3},
      {std::numeric_limits<mreal>::quiet_NaN(), 1}, {-std::numeric_limits<mreal>::quiet_NaN(), 1},
      {std::numeric_limits<mreal>::signaling_NaN(), 1}};
  for (const auto &r : rows) EXPECT_EQ(TestException(r.x), r.want) << r.x;
}

}  // namespace
