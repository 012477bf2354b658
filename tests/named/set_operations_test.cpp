// "Union", "Complement", "Intersection" and "Tally" through the registry:
// the documented cases, argument errors, reuse of the result variable,
// allocation failures, and std::set / std::map references on random input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/named/named.h"
#include "runtime/support/abort_poll.hpp"
#include "runtime/support/alloc_testing.hpp"
#include "runtime/tensor/tensor.h"
#include "tests/support/harness.hpp"

namespace {

using namespace talvex::testing;
using Rows = std::vector<std::vector<mint>>;

// Exercises the set functions and "Tally" by name, first on hand-worked cases and then against
// references built with std::set and std::map. A vector's parts are its elements and a matrix's
// parts are its rows; the set functions return distinct parts in sorted order, while "Tally" keeps
// the order of first appearance. Results handed to the fixture's tensors member are not deleted by
// the test, whereas others are deleted by hand. A matrix filtered down to nothing is reported with
// code 7, an empty vector with 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Splits an integer tensor into its parts along the first extent. A vector gives rows of width 1.
// The rank must be at least 1, because the first dimension is read unconditionally.
Rows rowsOf(MTensor t) {
  Rows rows;
  const mint n = t->properties->dimensions[0];
  // An empty tensor has no width to derive, and dividing by its zero extent must be avoided.
  const mint w = n == 0 ? 0 : t->length / n;
  const mint *p = static_cast<const mint *>(t->data->elements);
  for (mint i = 0; i < n; ++i) rows.emplace_back(p + i * w, p + (i + 1) * w);
  return rows;
}

class SetOperationsTest : public NoLeakTest {
 protected:
  template <class T>
  MTensor tensor(const std::vector<T> &v, std::vector<mint> dims = {}) {
    return tensors.make(v, dims);
  }
  MTensor ints(const std::vector<mint> &v, std::vector<mint> dims = {}) { return tensor(v, dims); }
  // Calls and keeps the result; expects code 0.
  MTensor run(const char *name, std::vector<MTensor> args) {
    MTensor out = nullptr;
    EXPECT_EQ(callTensors(name, args, &out), 0) << name;
    // Handing the result over lets the tests nest run inside an expectation without deleting
    // anything.
    tensors.adopt(out);
    return out;
  }
};

TEST_F(SetOperationsTest, DocumentedCases) {
  EXPECT_EQ(valuesOf<mint>(run("Union", {ints({3, 1, 3}), ints({2, 1})})),
            (std::vector<mint>{1, 2, 3}));
  // 3 is removed by the second argument and 5 by the third; the repeated 1 stays once.
  EXPECT_EQ(valuesOf<mint>(run("Complement", {ints({5, 1, 3, 1}), ints({3}), ints({4, 5})})),
            (std::vector<mint>{1}));
  EXPECT_EQ(valuesOf<mint>(run("Intersection", {ints({1, 2, 3}), ints({2, 3, 3}), ints({3})})),
            (std::vector<mint>{3}));
  MTensor empty = run("Intersection", {ints({1, 2}), ints({3, 4})});
  // For vectors an empty intersection is an ordinary result: code 0 and extent 0.
  EXPECT_EQ(dimsOf(empty), (std::vector<mint>{0}));
  MTensor out = nullptr;
  // The rows {1, 2}, {3, 4} and {1, 3}, {2, 4} share elements but no whole row, so nothing is left
  // and the code is 7.
  EXPECT_EQ(callTensors("Intersection", {ints({1, 2, 3, 4}, {2, 2}), ints({1, 3, 2, 4}, {2, 2})}, &out),
            7);
  MTensor_delete(out);
  // One argument: its sorted distinct parts.
  EXPECT_EQ(valuesOf<mint>(run("Complement", {ints({2, 2, 1})})), (std::vector<mint>{1, 2}));
  EXPECT_EQ(valuesOf<mint>(run("Intersection", {ints({2, 2, 1})})), (std::vector<mint>{1, 2}));
  // Alone, an empty matrix is its own set, as for "Union": no filtering
  // took place, so there is nothing to report as emptied.
  for (const char *name : {"Union", "Complement", "Intersection"}) {
    MTensor alone = run(name, {ints({}, {0, 2})});
    EXPECT_EQ(dimsOf(alone), (std::vector<mint>{0, 2})) << name;
  }
  // Filtered down to nothing, it is reported.
  out = nullptr;
  EXPECT_EQ(callTensors("Complement", {ints({}, {0, 2}), ints({1, 2}, {1, 2})}, &out), 7);
  MTensor_delete(out);
}

TEST_F(SetOperationsTest, MatrixRowsAndExactComparison) {
  MTensor u = run("Union", {ints({1, 2, 0, 5, 1, 2}, {3, 2}), ints({0, 5, -1, 9}, {2, 2})});
  // Rows are ordered by their first element as signed integers, so {-1, 9} comes before {0, 5}.
  EXPECT_EQ(rowsOf(u), (Rows{{-1, 9}, {0, 5}, {1, 2}}));
  MTensor c = run("Complement", {ints({1, 2, 0, 5, 1, 2}, {3, 2}), ints({1, 2}, {1, 2})});
  EXPECT_EQ(rowsOf(c), (Rows{{0, 5}}));
  // NaNs are never merged; -0.0 and 0.0 are one value.
  MTensor r = run("Union", {tensor<mreal>({kNaN, 1.0, kNaN}), tensor<mreal>({-0.0, 0.0})});
  // Two NaNs, one zero and 1.0 make four elements.
  EXPECT_EQ(r->length, 4);
  const std::vector<mreal> rv = valuesOf<mreal>(r);
  EXPECT_EQ(std::count_if(rv.begin(), rv.end(), [](mreal x) { return std::isnan(x); }), 2);
  // NaN equals nothing, so it is not found in the other argument, and 2.0 alone remains.
  EXPECT_EQ(valuesOf<mreal>(run("Intersection", {tensor<mreal>({kNaN, 2.0}),
                                               tensor<mreal>({kNaN, 2.0})})),
            (std::vector<mreal>{2.0}));
  MTensor z = run("Union", {tensor<mcomplex>({{1, 2}, {1, -2}, {1, 2}, {0, 5}})});
  EXPECT_EQ(z->length, 3);
  // Sorted by real part and then by imaginary part: {0, 5}, {1, -2}, {1, 2}, with the repeated {1,
  // 2} merged.
  EXPECT_EQ(valuesOf<mcomplex>(z)[0].im, 5.0);
  EXPECT_EQ(valuesOf<mcomplex>(z)[1].im, -2.0);
}

// Parts without elements are all equal, so any number of them is one set
// element; no index array the size of the first extent is needed.
TEST_F(SetOperationsTest, PartsWithoutElementsAreOneElementHoweverMany) {
  // About a billion rows of no elements: the tensor holds no data, but an index per row would take
  // gigabytes.
  MTensor many = tensor<mreal>({}, {(1 << 30) - 1, 0});
  MTensor some = tensor<mreal>({}, {1 << 29, 0});
  MTensor none = tensor<mreal>({}, {0, 0});
  EXPECT_EQ(dimsOf(run("Union", {many})), (std::vector<mint>{1, 0}));
  // An argument without rows adds nothing, while the other one contributes the single empty part.
  EXPECT_EQ(dimsOf(run("Union", {none, some})), (std::vector<mint>{1, 0}));
  EXPECT_EQ(dimsOf(run("Intersection", {many, some})), (std::vector<mint>{1, 0}));
  EXPECT_EQ(dimsOf(run("Complement", {many, none})), (std::vector<mint>{1, 0}));
  // Integer parts are compared bytewise; parts without elements have no
  // bytes (and a null element pointer) and are still equal.
  for (const std::vector<mint> &dims :
       {std::vector<mint>{2, 0}, std::vector<mint>{8, 0}, std::vector<mint>{3, 0, 1}}) {
    std::vector<mint> one = dims;
    // The expected shape keeps the trailing extents and has one part, for example {3, 0, 1}
    // becomes {1, 0, 1}.
    one[0] = 1;
    EXPECT_EQ(dimsOf(run("Intersection", {ints({}, dims), ints({}, dims)})), one);
    EXPECT_EQ(dimsOf(run("Complement", {ints({}, dims)})), one);
    MTensor out = nullptr;
    // The only distinct part is also in the second argument, so it is removed and the emptied
    // result is reported.
    EXPECT_EQ(callTensors("Complement", {ints({}, dims), ints({}, dims)}, &out), 7);
    MTensor_delete(out);
  }
  for (const auto &args : {std::vector<MTensor>{many, none}, std::vector<MTensor>{some, many}}) {
    // Both pairs end up empty: nothing is common with a tensor of no rows, and subtracting a
    // non-empty one removes the single empty part.
    const char *name = args[1] == none ? "Intersection" : "Complement";
    MTensor out = nullptr;
    EXPECT_EQ(callTensors(name, args, &out), 7) << name;
    MTensor_delete(out);
  }
}

TEST_F(SetOperationsTest, ArgumentErrors) {
  MTensor v = ints({1, 2});
  MTensor m = ints({1, 2, 3, 4}, {2, 2});
  MTensor wide = ints({1, 2, 3}, {1, 3});
  MTensor reals = tensor<mreal>({1.0});
  mint one = 1;
  MTensor scalar = LoadNewRankZeroMTensor(&one, TALVEX_TYPE_INTEGER);
  tensors.adopt(scalar);
  struct Case {
    std::vector<MTensor> args;
    mint rc;
  };
  // In order: no arguments, different types, different ranks, equal ranks with different row
  // widths, a rank-zero tensor, and a tensor as MTensor_new leaves it.
  const std::vector<Case> cases = {
      {{}, 12}, {{v, reals}, 4}, {{v, m}, 3}, {{m, wide}, 3}, {{scalar}, 2}, {{MTensor_new()}, 1},
  };
  // The last tensor is created inside the table and has no variable of its own, so it is handed
  // over from there.
  tensors.adopt(cases.back().args[0]);
  for (const char *name : {"Union", "Complement", "Intersection"}) {
    for (const Case &c : cases) {
      MTensor out = nullptr;
      EXPECT_EQ(callTensors(name, c.args, &out), c.rc) << name << " with " << c.args.size();
      // A refused call leaves the result variable null, so there is nothing to delete.
      EXPECT_EQ(out, nullptr);
    }
  }
}

TEST_F(SetOperationsTest, ResultVariableIsReusedAndMayHoldAnArgument) {
  MTensor a = ints({3, 1, 3, 2});
  MTensor b = ints({2, 7});
  // A real 1 by 2 matrix, so type, rank and length all have to change when the integer result is
  // stored in it.
  MTensor reused = tensor<mreal>({1.0, 2.0}, {1, 2});
  MTensor slot = reused;
  ASSERT_EQ(callTensors("Union", {a, b}, &slot), 0);
  // The same tensor is refilled, not replaced by a new one.
  EXPECT_EQ(slot, reused);
  EXPECT_EQ(valuesOf<mint>(reused), (std::vector<mint>{1, 2, 3, 7}));
  EXPECT_EQ(valuesOf<mint>(a), (std::vector<mint>{3, 1, 3, 2}));  // as found
  // The result variable now holds the argument's own tensor, so the sorted set overwrites a.
  slot = a;
  ASSERT_EQ(callTensors("Union", {a}, &slot), 0);
  EXPECT_EQ(valuesOf<mint>(a), (std::vector<mint>{1, 2, 3}));
  slot = b;
  ASSERT_EQ(callTensors("Complement", {a, b}, &slot), 0);
  // Depends on the step before, which left a as {1, 2, 3}; taking away the old contents of b, {2,
  // 7}, leaves {1, 3}.
  EXPECT_EQ(valuesOf<mint>(b), (std::vector<mint>{1, 3}));
}

// std::set references on random integer vectors and rows.
TEST_F(SetOperationsTest, MatchesSetReferencesOnRandomInput) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 40; ++round) {
    const mint width = round % 2 == 0 ? 1 : 2;
    const int k = 1 + static_cast<int>(rng() % 4);
    std::vector<MTensor> args;
    std::vector<std::set<std::vector<mint>>> sets;
    for (int a = 0; a < k; ++a) {
      // Lengths run from 0 to 39, so empty arguments occur too.
      const mint n = static_cast<mint>(rng() % 40);
      std::vector<mint> v(n * width);
      // Values lie between -6 and 5, few enough for many repeats. The cast comes before the
      // subtraction because the generator's numbers are unsigned and would wrap below zero.
      for (mint &x : v) x = static_cast<mint>(rng() % 12) - 6;
      args.push_back(width == 1 ? ints(v) : ints(v, {n, width}));
      // std::set orders its vectors element by element, the same order the results are expected
      // in, so they can be compared without sorting.
      std::set<std::vector<mint>> s;
      for (mint i = 0; i < n; ++i)
        s.insert(std::vector<mint>(v.begin() + i * width, v.begin() + (i + 1) * width));
      sets.push_back(s);
    }
    // Complement and Intersection both start from the first argument's set; with a single argument
    // the loop below does not run and that set is the answer.
    std::set<std::vector<mint>> u, c = sets[0], in = sets[0];
    for (const auto &s : sets) u.insert(s.begin(), s.end());
    for (int a = 1; a < k; ++a) {
      for (const auto &x : sets[a]) c.erase(x);
      std::set<std::vector<mint>> keep;
      for (const auto &x : in)
        if (sets[a].count(x) != 0) keep.insert(x);
      in = keep;
    }
    auto check = [&](const char *name, const std::set<std::vector<mint>> &expected) {
      MTensor out = nullptr;
      const mint rc = callTensors(name, args, &out);
      tensors.adopt(out);
      if (expected.empty() && width != 1) {
        EXPECT_EQ(rc, 7) << name;
        return;
      }
      ASSERT_EQ(rc, 0) << name;
      EXPECT_EQ(out->properties->dimensions[0], static_cast<mint>(expected.size())) << name;
      if (width == 1) {
        std::vector<mint> flat;
        // Vector results hold plain elements, so the one-element keys are unpacked before
        // comparing.
        for (const auto &x : expected) flat.push_back(x[0]);
        EXPECT_EQ(valuesOf<mint>(out), flat) << name;
      } else {
        EXPECT_EQ(rowsOf(out), Rows(expected.begin(), expected.end())) << name;
      }
    };
    check("Union", u);
    check("Complement", c);
    check("Intersection", in);
  }
}

TEST_F(SetOperationsTest, TallyDocumentedCases) {
  // 4 appears first and so leads, although 1 is smaller: three times 4, then twice 1.
  EXPECT_EQ(rowsOf(run("Tally", {ints({4, 4, 1, 4, 1})})), (Rows{{4, 3}, {1, 2}}));
  EXPECT_EQ(rowsOf(run("Tally", {ints({1000000, 1, 1000000})})), (Rows{{1000000, 2}, {1, 1}}));
  std::vector<mint> v(30);
  for (int i = 0; i < 30; ++i) v[i] = (i * 7 + i / 5) % 3 == 0 ? 9 : (i % 2 == 0 ? 7 : 8);
  // Fixes the order of first appearance as 9, 7, 8. The formula alone would give 8 at index 1 and
  // 7 at index 2.
  v[0] = 9, v[1] = 7, v[2] = 8;
  const Rows counted = rowsOf(run("Tally", {ints(v)}));
  ASSERT_EQ(counted.size(), 3u);
  EXPECT_EQ(counted[0][0], 9);
  EXPECT_EQ(counted[1][0], 7);
  EXPECT_EQ(counted[2][0], 8);
  EXPECT_EQ(counted[0][1] + counted[1][1] + counted[2][1], 30);
  EXPECT_EQ(counted[0][1], std::count(v.begin(), v.end(), 9));
  // The range overflows the integer subtraction: tabled, not counted.
  EXPECT_EQ(rowsOf(run("Tally", {ints({2147483647, -2147483647 - 1, 2147483647})})),
            (Rows{{2147483647, 2}, {-2147483647 - 1, 1}}));
  MTensor none = run("Tally", {ints({})});
  // An empty vector still gives the two columns for value and count.
  EXPECT_EQ(dimsOf(none), (std::vector<mint>{0, 2}));

  MTensor out = nullptr;
  // The type is refused with 1, the rank with 2, and anything other than one argument with 12.
  EXPECT_EQ(callTensors("Tally", {tensor<mreal>({1.0})}, &out), 1);
  EXPECT_EQ(callTensors("Tally", {ints({1, 2, 3, 4}, {2, 2})}, &out), 2);
  EXPECT_EQ(callTensors("Tally", {}, &out), 12);
  EXPECT_EQ(callTensors("Tally", {ints({1}), ints({1})}, &out), 12);
  EXPECT_EQ(out, nullptr);
}

// With the abort-poll flag set, the table strategy asks the hook, which
// lets this runtime's operations finish: the rows are the usual ones.
TEST_F(SetOperationsTest, TallyPollsTheAbortHookAndFinishesWhenItAnswersZero) {
  MTensor t = ints({4, 4, 1, 4, 1});
  MTensor out = nullptr;
  talvex::support::gAbortPollFlag = 1;
  const mint rc = callTensors("Tally", {t}, &out);
  // The flag is global, so it is cleared before the assertion, which could leave the test early
  // and keep polling switched on for later tests.
  talvex::support::gAbortPollFlag = 0;
  tensors.adopt(out);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(rowsOf(out), (Rows{{4, 3}, {1, 2}}));
}

// A map of first appearances as reference, for ranges that take either
// strategy.
TEST_F(SetOperationsTest, TallyMatchesAReferenceOnRandomInput) {
  std::mt19937 rng(77);
  // From a handful of values, where nearly everything repeats, to a range of two billion, where
  // repeats are rare.
  for (mint spread : {3, 10, 100, 5000, 2000000000}) {
    for (mint n : {1, 2, 9, 100, 3000}) {
      std::vector<mint> v(n);
      // Centres the range on zero: a spread of 10 gives -5 to 4, and the largest still fits a
      // 32-bit integer.
      for (mint &x : v) x = static_cast<mint>(rng() % static_cast<unsigned>(spread)) - spread / 2;
      std::map<mint, mint> counts;
      Rows expected;
      for (mint x : v)
        if (counts[x]++ == 0) expected.push_back({x, 0});
      // Rows are added at a value's first appearance with a count of 0; the totals are known only
      // after the whole input has been read.
      for (auto &row : expected) row[1] = counts[row[0]];
      MTensor t = ints(v);
      MTensor slot = t;  // the argument's own variable as the result
      ASSERT_EQ(callTensors("Tally", {t}, &slot), 0);
      // The result is read back through t, so the call must have refilled the argument's tensor
      // after it finished reading the input.
      EXPECT_EQ(rowsOf(t), expected) << "spread " << spread << ", n " << n;
    }
  }
}

// Every allocation fails in turn: the handlers answer 5 and leak nothing
// beyond what the result variable holds.
TEST_F(SetOperationsTest, AllocationFailuresAnswerFive) {
  std::vector<mint> wide(200), narrow(200);
  // 973 and 1000 share no factor, so the 200 wide values are all different (0, 973, 946 and so
  // on), while the narrow ones repeat 0 to 4.
  for (int i = 0; i < 200; ++i) wide[i] = i * 9973 % 1000, narrow[i] = i % 5;
  struct Case {
    const char *name;
    std::vector<MTensor> args;
  };
  // Each case leaves a non-empty result, {2, 3} for "Complement" and the row {2, 4} for
  // "Intersection", so code 7 cannot arise and 5 is the one error to accept.
  const std::vector<Case> cases = {
      {"Union", {ints({3, 1, 2}), ints({5, 1})}},
      {"Complement", {ints({3, 1, 2, 8}), ints({5, 1}), ints({8})}},
      {"Intersection", {ints({3, 1, 2, 4, 9, 0}, {3, 2}), ints({2, 4}, {1, 2})}},
      {"Tally", {ints(wide)}},
      {"Tally", {ints(narrow)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(walkResult([&](MTensor *out) { return callTensors(c.name, c.args, out); }, {5}), 30);
  }
}

}  // namespace
