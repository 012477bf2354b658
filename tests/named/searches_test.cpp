// "Count", "MemberQ", "FreeQ" and "Position": which parts match a pattern,
// under exact and tolerant comparison, against a plain re-computation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/support/harness.hpp"

namespace talvex::testing {
namespace {


// Runs the four search functions by name on small tensors and compares their answers with
// hand-worked or recomputed ones. The two answer helpers serve the functions that yield an
// integer, while "Position" is called directly because it fills a tensor variable. Tensors come
// from the fixture's make member, so the tests don't delete them. The rank of the pattern picks
// the level searched: in a matrix, a vector is sought among the rows and a scalar among the
// elements.
class Searches : public ::testing::Test {
 protected:
  mint answer(const char *name, MTensor l, MTensor p) {
    // The start value -7 is no valid count or truth value, so a function that answers 0 without
    // writing its result is noticed.
    mint out = -7;
    EXPECT_EQ(call(name, {&l, &p}, &out), 0) << name;
    return out;
  }
  // Passes the tolerance as a third argument, by address like the tensors.
  mint answer(const char *name, MTensor l, MTensor p, mreal t) {
    mint out = -7;
    EXPECT_EQ(call(name, {&l, &p, &t}, &out), 0) << name;
    return out;
  }
  Tensors make;
};

TEST_F(Searches, PartsAtTheLevelOfThePattern) {
  MTensor l = make.ints({1, 2, 3, 4, 1, 2}, {3, 2});
  MTensor p = make.ints({1, 2}), realP = make.reals({1.0, 2.0});
  // The rows are {1, 2}, {3, 4} and {1, 2}, so the pattern occurs twice.
  EXPECT_EQ(answer("Count", l, p), 2);
  EXPECT_EQ(answer("Count", l, realP), 0);  // types differ: nothing matches
  EXPECT_EQ(answer("MemberQ", l, p), 1);
  EXPECT_EQ(answer("FreeQ", l, p), 0);
  EXPECT_EQ(answer("FreeQ", l, realP), 1);
  MTensor v = make.ints({1, 5}), five = make.scalar<mint>(5);
  EXPECT_EQ(answer("MemberQ", v, five), 1);
  // A scalar pattern goes down to the elements: 2 stands in the first and the third row.
  EXPECT_EQ(answer("Count", l, make.scalar<mint>(2)), 2);
  // A pattern of the list's own rank is never looked for.
  EXPECT_EQ(answer("FreeQ", v, v), 1);
  EXPECT_EQ(answer("Count", v, v), 0);
  // Trailing extents must agree.
  EXPECT_EQ(answer("Count", l, make.ints({1, 2, 3})), 0);
  MTensor c = make.complexes({{1, 2}, {1, -2}, {1, 2}});
  // The middle element differs only in the sign of its imaginary part and is not counted.
  EXPECT_EQ(answer("Count", c, make.scalar<mcomplex>({1, 2})), 2);
}

TEST_F(Searches, ToleranceCountsBits) {
  // The next representable double above 1.0, the smallest upward difference a comparison can meet
  // here.
  const mreal next = 1.0 + std::ldexp(1.0, -52);
  MTensor l = make.reals({1.0, next}), p = make.scalar<mreal>(1.0);
  EXPECT_EQ(answer("Count", l, p), 1);
  // A tolerance of 0.0 gives the same count as leaving the argument out.
  EXPECT_EQ(answer("Count", l, p, 0.0), 1);
  EXPECT_EQ(answer("Count", l, p, 7.0), 2);
  // Each element is off in one part only, once in the imaginary and once in the real, so the
  // tolerance has to apply to both parts.
  MTensor c = make.complexes({{1.0, next}, {next, 1.0}});
  EXPECT_EQ(answer("Count", c, make.scalar<mcomplex>({1.0, 1.0}), 7.0), 2);
  MTensor nan = make.reals({std::nan(""), 1.0});
  // NaN matches nothing, not even another NaN under a tolerance.
  EXPECT_EQ(answer("Count", nan, make.scalar<mreal>(std::nan("")), 7.0), 0);
}

TEST_F(Searches, PositionListsIndexTuplesInRowMajorOrder) {
  MTensor l = make.ints({1, 2, 2, 1}, {2, 2});
  MTensor *out = make.result();
  MTensor two = make.scalar<mint>(2);
  ASSERT_EQ(call("Position", {&l, &two}, out), 0);
  // One row per match and one column per index: 2 stands at {1, 2} and {2, 1} in the matrix {{1,
  // 2}, {2, 1}}, counted from 1.
  EXPECT_EQ(dimsOf(*out), (std::vector<mint>{2, 2}));
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{1, 2, 2, 1}));

  MTensor wide = make.ints({9, 9, 9});
  ASSERT_EQ(call("Position", {&l, &wide}, out), 0);
  // No match leaves zero rows, but the column count is still the list's rank minus the pattern's,
  // 2 - 1 = 1.
  EXPECT_EQ(dimsOf(*out), (std::vector<mint>{0, 1}));
  MTensor row = make.ints({2, 1});
  ASSERT_EQ(call("Position", {&l, &row}, out), 0);
  EXPECT_EQ(dimsOf(*out), (std::vector<mint>{1, 1}));
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{2}));
  // A pattern of another type matches nothing; one of higher rank gives no
  // columns either.
  MTensor realTwo = make.scalar<mreal>(2.0);
  ASSERT_EQ(call("Position", {&l, &realTwo}, out), 0);
  // A scalar in a matrix needs two indices, hence two columns even without rows.
  EXPECT_EQ(dimsOf(*out), (std::vector<mint>{0, 2}));
  MTensor deep = make.ints({1, 2, 2, 1, 1, 2, 2, 1}, {2, 2, 2});
  ASSERT_EQ(call("Position", {&l, &deep}, out), 0);
  EXPECT_EQ(dimsOf(*out), (std::vector<mint>{0, 0}));
  // A pattern of the list's rank is compared with the whole list.
  MTensor same = make.ints({1, 2, 2, 1}, {2, 2});
  ASSERT_EQ(call("Position", {&l, &same}, out), 0);
  // The match needs no index to name it, so it is one row of zero columns; {0, 0} would mean no
  // match.
  EXPECT_EQ(dimsOf(*out), (std::vector<mint>{1, 0}));
  // The list's own variable as the result.
  MTensor *selfVar = make.result();
  *selfVar = make.ints({5, 6, 5});
  // The argument uses a second variable with the same tensor, so the input must be fully read
  // before the result replaces it. The value 5 stands at 1 and 3.
  MTensor list = *selfVar, five = make.scalar<mint>(5);
  ASSERT_EQ(call("Position", {&list, &five}, selfVar), 0);
  EXPECT_EQ(valuesOf<mint>(*selfVar), (std::vector<mint>{1, 3}));
  *selfVar = nullptr;
}

TEST_F(Searches, RandomListsMatchANaiveSearch) {
  std::mt19937 rng(31337);
  for (int round = 0; round < 60; ++round) {
    // Extents are at least 1, so this test leaves out empty lists and patterns.
    const mint a = 1 + rng() % 4, b = 1 + rng() % 4, c = 1 + rng() % 3;
    std::vector<mint> v(a * b * c);
    // With only 0 and 1 as values, a pattern of one to three elements matches a part with a chance
    // between 1/2 and 1/8, so rounds with and without matches both occur.
    for (mint &x : v) x = static_cast<mint>(rng() % 2);
    std::vector<mint> pat(c);
    for (mint &x : pat) x = static_cast<mint>(rng() % 2);
    MTensor l = make.ints(v, {a, b, c}), p = make.ints(pat);
    std::vector<mint> rows;
    for (mint i = 0; i < a; ++i)
      for (mint j = 0; j < b; ++j) {
        bool eq = true;
        // Row-major offset: with b = 3 and c = 2, the part i = 1, j = 2 begins at (1 * 3 + 2) * 2
        // = 10.
        for (mint k = 0; k < c; ++k) eq = eq && v[(i * b + j) * c + k] == pat[k];
        if (eq) {
          rows.push_back(i + 1);
          rows.push_back(j + 1);
        }
      }
    // Each match pushed two indices.
    const auto n = static_cast<mint>(rows.size() / 2);
    EXPECT_EQ(answer("Count", l, p), n);
    EXPECT_EQ(answer("MemberQ", l, p), n > 0 ? 1 : 0);
    EXPECT_EQ(answer("FreeQ", l, p), n > 0 ? 0 : 1);
    MTensor *out = make.result();
    ASSERT_EQ(call("Position", {&l, &p}, out), 0);
    // Also holds for n = 0, where the shape is {0, 2}.
    EXPECT_EQ(dimsOf(*out), (std::vector<mint>{n, 2}));
    EXPECT_EQ(valuesOf<mint>(*out), rows);
  }
}

TEST_F(Searches, EmptyPatternsAndBadArguments) {
  // A pattern without elements matches every part of its level.
  MTensor l = make.ints({}, {3, 0}), p = make.ints({});
  // The list has three parts of zero elements, and all three match.
  EXPECT_EQ(answer("Count", l, p), 3);
  MTensor *out = make.result();
  ASSERT_EQ(call("Position", {&l, &p}, out), 0);
  EXPECT_EQ(valuesOf<mint>(*out), (std::vector<mint>{1, 2, 3}));
  mint n = 0;

  MTensor v = make.ints({1, 2}), none = nullptr;
  mreal t = 0, extra = 0;
  for (const char *name : {"Count", "MemberQ", "FreeQ", "Position"}) {
    void *sink = out;
    // "Position" writes to a tensor variable and the others to an integer, so the result pointer
    // must fit the name.
    if (name[0] != 'P') sink = &n;
    EXPECT_EQ(call(name, {&v}, sink), TALVEX_NAMED_ERR_ARGUMENTS) << name;
    // Two or three arguments are accepted; the call above passes one and this one four.
    EXPECT_EQ(call(name, {&v, &v, &t, &extra}, sink), TALVEX_NAMED_ERR_ARGUMENTS) << name;
    // A null pattern tensor is reported as a type error, not as a wrong argument count.
    EXPECT_EQ(call(name, {&v, &none}, sink), TALVEX_ERR_TYPE) << name;
  }
}

TEST_F(Searches, PositionAllocationFailureAnswersFiveAndLeaksNothing) {
  MTensor l = make.ints({1, 2, 1}), one = make.scalar<mint>(1);
  // Memory failure is the one error code listed as acceptable, and a finished call must give 1 and
  // 3, the places of 1 in the list.
  EXPECT_LE(walkResult([&](MTensor *out) { return call("Position", {&l, &one}, out); },
                       {TALVEX_ERR_MEMORY}, 4096,
                       [](MTensor out) {
                         EXPECT_EQ(valuesOf<mint>(out), (std::vector<mint>{1, 3}));
                       }),
            10);
}

}  // namespace
}  // namespace talvex::testing
