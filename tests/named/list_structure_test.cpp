// "Dimensions", "Take", "Drop", "Insert", "Delete", "Reverse" and "Join"
// through the registry: the listed edge cases, every result code, naive
// references on random tensors of all three element types, result reuse,
// aliasing of result and argument, and the allocation-failure ladder.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "tests/named/gather_reference.hpp"
#include "tests/support/harness.hpp"

namespace talvex::named {
namespace {

using namespace talvex::testing;
using talvex::named::testing::gatherRef;
using talvex::named::testing::iota;

using Ints = std::vector<mint>;

// ---- Dimensions ----

struct DimensionsCase {
  const char *name;
  mint level;  // -100: no level argument
  mint rc;
  // Compared only when rc is TALVEX_OK; for a failing case it stays empty and is never read.
  Ints expected;
};
// gtest finds this by argument-dependent lookup and prints the case name in a failure message
// instead of the raw bytes of the struct.
void PrintTo(const DimensionsCase &c, std::ostream *os) { *os << c.name; }

class DimensionsTest : public ::testing::TestWithParam<DimensionsCase> {};

// The 2 by 3 matrix has two levels, so a level of 1 keeps only {2}, 0 keeps nothing and 5 is cut
// down to the full {2, 3}. A negative level is refused with 4.
TEST_P(DimensionsTest, OfAMatrix) {
  const DimensionsCase &c = GetParam();
  Tensors ts;
  Args args;
  args.tensor(ts.ints(iota(6), {2, 3}));
  // The marker has to differ from every level under test. -1 could not serve, because it is itself
  // a case that must reach the function.
  if (c.level != -100) args.integer(c.level);
  MTensor out = nullptr;
  ASSERT_EQ(call("Dimensions", args, &out), c.rc);
  // Runs before the result code is looked at, so adopt also receives the null result of a failing
  // case.
  ts.adopt(out);
  if (c.rc != TALVEX_OK) {
    EXPECT_EQ(out, nullptr);
    return;
  }
  EXPECT_EQ(out->properties->type, TALVEX_TYPE_INTEGER);
  // The answer is a vector even when it is empty: LevelZero expects the dimensions {0}, not a
  // scalar.
  EXPECT_EQ(dimsOf(out), Ints{static_cast<mint>(c.expected.size())});
  EXPECT_EQ(valuesOf<mint>(out), c.expected);
}

const DimensionsCase kDimensions[] = {
    {"NoLevel", -100, 0, {2, 3}},  {"LevelAboveRank", 5, 0, {2, 3}},
    {"LevelOne", 1, 0, {2}},       {"LevelZero", 0, 0, {}},
    {"NegativeLevel", -1, 4, {}},
};
INSTANTIATE_TEST_SUITE_P(Levels, DimensionsTest, ::testing::ValuesIn(kDimensions),
                         [](const auto &info) { return std::string(info.param.name); });

// No argument and three arguments both answer 12, while one and two are accepted elsewhere. A
// scalar has no levels, so its list of dimensions is an empty vector and not an error.
TEST(Dimensions, ArgumentCountsAndScalars) {
  Tensors ts;
  MTensor out = nullptr;
  Args none;
  EXPECT_EQ(call("Dimensions", none, &out), 12);
  Args three;
  three.tensor(ts.ints({1})).integer(1).integer(1);
  EXPECT_EQ(call("Dimensions", three, &out), 12);
  Args scalar;
  scalar.tensor(ts.scalar<mreal>(2.5));
  ASSERT_EQ(call("Dimensions", scalar, &out), 0);
  ts.adopt(out);
  EXPECT_EQ(dimsOf(out), Ints{0});
  Args missing;
  missing.tensor(nullptr);
  // A second variable is needed because out now holds the adopted result, and passing it again
  // would ask the function to reuse that tensor.
  MTensor other = nullptr;
  EXPECT_EQ(call("Dimensions", missing, &other), 1);
}

TEST(Dimensions, OutOfMemoryAnswersFive) {
  Tensors ts;
  Args args;
  args.tensor(ts.ints(iota(6), {2, 3}));
  const int needed =
      walkResult([&](MTensor *out) { return call("Dimensions", args, out); }, {5}, 64);
  EXPECT_GT(needed, 0);
}

// ---- Take and Drop: spans ----

struct SpanCase {
  const char *name;
  const char *op;
  // Also handed to the function unchanged, as the argument in front of the span: 0 announces an
  // integer count, 1 an integer vector of up to three entries.
  mint kind;  // 0: the span is n; else the vector below
  mint n;
  Ints span;
  mint rc;
  Ints expected;
};
void PrintTo(const SpanCase &c, std::ostream *os) { *os << c.name; }

class SpanTest : public ::testing::TestWithParam<SpanCase> {};

// The elements equal their 1-based positions, so each expected list can be read directly as the
// positions that remain. Take works on five elements and Drop on seven, chosen by the first letter
// of the operation.
TEST_P(SpanTest, OnAVector) {
  const SpanCase &c = GetParam();
  Tensors ts;
  const mint length = c.op[0] == 'T' ? 5 : 7;
  Ints v;
  for (mint i = 1; i <= length; ++i) v.push_back(i);
  Args args;
  args.tensor(ts.ints(v)).integer(c.kind);
  if (c.kind == 0)
    args.integer(c.n);
  else
    args.tensor(ts.ints(c.span));
  MTensor out = nullptr;
  ASSERT_EQ(call(c.op, args, &out), c.rc);
  ts.adopt(out);
  if (c.rc == TALVEX_OK) {
    EXPECT_EQ(dimsOf(out), Ints{static_cast<mint>(c.expected.size())});
    EXPECT_EQ(valuesOf<mint>(out), c.expected);
  }
  // Placed after the result check so that it also covers the failing cases: a refused span must
  // leave the argument as it was.
  EXPECT_EQ(valuesOf<mint>(args.held(0)), v) << "the argument was changed";
}

// An end exactly one before the start is an empty span, so {2, 1} takes nothing, while {3, 1} runs
// backwards with step one and answers 4. A descending step makes that order valid: {6, 2, -2}
// visits 6, 4 and 2 and leaves 1, 3, 5, 7. A vector with one entry is a single position, and four
// entries are refused. The lowest 32-bit value is written as a subtraction because 2147483648 does
// not fit an int literal.
const SpanCase kSpans[] = {
    {"TakeZero", "Take", 0, 0, {}, 0, {}},
    {"TakeLastTwo", "Take", 0, -2, {}, 0, {4, 5}},
    {"TakeFirstThree", "Take", 0, 3, {}, 0, {1, 2, 3}},
    {"TakeTooMany", "Take", 0, 6, {}, 4, {}},
    {"TakeTooManyFromEnd", "Take", 0, -6, {}, 4, {}},
    {"TakeReversed", "Take", 1, 0, {-1, 1, -1}, 0, {5, 4, 3, 2, 1}},
    {"TakeEmptySpan", "Take", 1, 0, {2, 1}, 0, {}},
    {"TakeBackwardsWithStepOne", "Take", 1, 0, {3, 1}, 4, {}},
    {"TakeStepZero", "Take", 1, 0, {1, 5, 0}, 4, {}},
    {"TakeEmptyVector", "Take", 1, 0, {}, 0, {}},
    {"TakeOnePosition", "Take", 1, 0, {-2}, 0, {4}},
    {"TakeStepTwo", "Take", 1, 0, {1, -1, 2}, 0, {1, 3, 5}},
    {"TakeFourEntries", "Take", 1, 0, {1, 2, 3, 4}, 4, {}},
    {"TakePositionZero", "Take", 1, 0, {0}, 4, {}},
    {"DropEveryOther", "Drop", 1, 0, {2, 6, 2}, 0, {1, 3, 5, 7}},
    {"DropEveryOtherBackwards", "Drop", 1, 0, {6, 2, -2}, 0, {1, 3, 5, 7}},
    {"DropFirstTwo", "Drop", 0, 2, {}, 0, {3, 4, 5, 6, 7}},
    {"DropLastThree", "Drop", 0, -3, {}, 0, {1, 2, 3, 4}},
    {"DropAll", "Drop", 0, 7, {}, 0, {}},
    {"DropNothing", "Drop", 0, 0, {}, 0, {1, 2, 3, 4, 5, 6, 7}},
    {"DropMiddle", "Drop", 1, 0, {3, 5}, 0, {1, 2, 6, 7}},
    {"DropTooMany", "Drop", 0, 8, {}, 4, {}},
    {"DropStepZero", "Drop", 1, 0, {1, 2, 0}, 4, {}},
    // A span of one index with the most negative step.
    {"DropOneWithMostNegativeStep", "Drop", 1, 0, {2, 2, -2147483647 - 1}, 0,
     {1, 3, 4, 5, 6, 7}},
    {"TakeOneWithMostNegativeStep", "Take", 1, 0, {4, 4, -2147483647 - 1}, 0, {4}},
};
INSTANTIATE_TEST_SUITE_P(Edges, SpanTest, ::testing::ValuesIn(kSpans),
                         [](const auto &info) { return std::string(info.param.name); });

// The failures have distinct codes: 12 for the argument count, 2 for too many levels, 1 for a
// wrong element type and 4 for a span that cannot be used.
TEST(TakeDrop, ArgumentErrors) {
  Tensors ts;
  MTensor v = ts.ints({1, 2, 3});
  MTensor out = nullptr;
  for (const char *op : {"Take", "Drop"}) {
    Args none;
    EXPECT_EQ(call(op, none, &out), 12) << op;
    Args even;
    // Spans come as pairs of kind and value after the tensor, so a kind with no value leaves an
    // even argument count.
    even.tensor(v).integer(0);
    EXPECT_EQ(call(op, even, &out), 12) << op;
    // More spans than levels.
    Args deep;
    deep.tensor(v).integer(0).integer(1).integer(0).integer(1);
    EXPECT_EQ(call(op, deep, &out), 2) << op;
    // An unreadable span ends the call even beyond the rank.
    Args late;
    // This call also has two spans for a one-level tensor, which alone would answer 2. Getting 4
    // shows that the four-entry span is rejected before the number of levels is judged.
    late.tensor(v).integer(0).integer(1).integer(1).tensor(ts.ints({1, 2, 3, 4}));
    EXPECT_EQ(call(op, late, &out), 4) << op;
    Args realSpan;
    realSpan.tensor(v).integer(1).tensor(ts.reals({1.0}));
    EXPECT_EQ(call(op, realSpan, &out), 1) << op;
    Args matrixSpan;
    matrixSpan.tensor(v).integer(1).tensor(ts.ints({1, 2}, {1, 2}));
    EXPECT_EQ(call(op, matrixSpan, &out), 4) << op;
  }
  // The same variable went through all the calls above, so this one check shows that none of them
  // left a result behind.
  EXPECT_EQ(out, nullptr);
}

TEST(TakeDrop, NoSpanCopiesTheTensor) {
  Tensors ts;
  MTensor m = ts.reals({1, 2, 3, 4, 5, 6}, {3, 2});
  for (const char *op : {"Take", "Drop"}) {
    Args args;
    args.tensor(m);
    MTensor out = nullptr;
    ASSERT_EQ(call(op, args, &out), 0);
    ts.adopt(out);
    EXPECT_EQ(dimsOf(out), (Ints{3, 2}));
    EXPECT_EQ(valuesOf<mreal>(out), valuesOf<mreal>(m));
    // Equal contents are not enough: the result needs storage of its own, or a later write to one
    // tensor would change the other.
    EXPECT_NE(out->data, m->data);
  }
}

// A one-index span with the most negative step at an outer level: the
// parts above and below it are kept, the inner span applies to each.
TEST(TakeDrop, MostNegativeStepAtAnOuterLevel) {
  Tensors ts;
  MTensor m = ts.ints(iota(12), {3, 4});
  Args drop;
  // Dropping row 2 leaves 0 1 2 3 and 8 9 10 11; the inner count of 1 then removes the first
  // column, giving 1 2 3 and 9 10 11.
  drop.tensor(m).integer(1).tensor(ts.ints({2, 2, -2147483647 - 1})).integer(0).integer(1);
  MTensor out = nullptr;
  ASSERT_EQ(call("Drop", drop, &out), 0);
  ts.adopt(out);
  EXPECT_EQ(dimsOf(out), (Ints{2, 3}));
  EXPECT_EQ(valuesOf<mint>(out), (Ints{1, 2, 3, 9, 10, 11}));
  Args take;
  // The inner span starts at column 4, and one more step lands far below its end of 1, so only
  // that column is taken. Row 3 of the matrix is 8 9 10 11, hence the single 11.
  take.tensor(m).integer(1).tensor(ts.ints({3, 3, -2147483647 - 1})).integer(1).tensor(
      ts.ints({4, 1, -2147483647 - 1}));
  MTensor one = nullptr;
  ASSERT_EQ(call("Take", take, &one), 0);
  ts.adopt(one);
  EXPECT_EQ(dimsOf(one), (Ints{1, 1}));
  EXPECT_EQ(valuesOf<mint>(one), (Ints{11}));
}

TEST(Take, EmptyFirstLevelWithSecondLevelSpan) {
  Tensors ts;
  Args args;
  args.tensor(ts.ints(iota(12), {3, 4})).integer(0).integer(0).integer(1).tensor(
      ts.ints({2, 3}));
  MTensor out = nullptr;
  ASSERT_EQ(call("Take", args, &out), 0);
  ts.adopt(out);
  // The second level is still worked out although no row is left to apply it to: columns 2 to 3
  // give an extent of 2 beside the 0.
  EXPECT_EQ(dimsOf(out), (Ints{0, 2}));
  EXPECT_EQ(out->length, 0);
}

// Indices (0-based) that a normalised span selects, or, for a drop, those
// it leaves.
Ints spanIndices(mint extent, mint start, mint end, mint step, bool drop) {
  if (start <= 0) start += extent + 1;
  // An end of 0 is left alone because it closes an empty span that starts at 1. Negative ends
  // count from the back: with an extent of 5, -1 becomes 5 and -5 becomes 1.
  if (end < 0) end += extent + 1;
  Ints picked;
  // The sign of the step decides which side of the end stops the loop, so the step must not be
  // zero. Positions are 1-based until the subtraction: 6, 2, -2 yields the indices 5, 3, 1.
  for (mint i = start; step > 0 ? i <= end : i >= end; i += step) picked.push_back(i - 1);
  if (!drop) return picked;
  // The remaining indices are collected in ascending order, so a descending drop gives the same
  // answer as an ascending one over the same positions.
  Ints kept;
  for (mint i = 0; i < extent; ++i)
    if (std::find(picked.begin(), picked.end(), i) == picked.end()) kept.push_back(i);
  return kept;
}

template <class T>
class TakeDropTyped : public ::testing::Test {};
using ElementTypes = ::testing::Types<mint, mreal, mcomplex>;
// Instantiates each typed test of the suite once for integer, real and complex elements.
TYPED_TEST_SUITE(TakeDropTyped, ElementTypes);

// Random valid spans on random tensors against the naive gather.
TYPED_TEST(TakeDropTyped, MatchNaiveReference) {
  using T = TypeParam;
  // The fixed seed repeats the same trials on each run, so the trial number in a failure message
  // is enough to find the case again.
  std::mt19937 rng(20261222);
  auto pick = [&](mint lo, mint hi) {
    return std::uniform_int_distribution<mint>(lo, hi)(rng);
  };
  for (int trial = 0; trial < 300; ++trial) {
    Tensors ts;
    const mint rank = pick(1, 4);
    Ints dims;
    mint length = 1;
    for (mint l = 0; l < rank; ++l) {
      // Extents of 0 are wanted: one of them makes the whole tensor empty, yet the result must
      // still have the right dimensions.
      dims.push_back(pick(0, 5));
      length *= dims.back();
    }
    std::vector<T> data(static_cast<size_t>(length));
    for (size_t i = 0; i < data.size(); ++i) {
      mreal x = static_cast<mreal>(i) + 0.25;
      // Every element gets a different value, so a misplaced one is noticed. The complex parts
      // have opposite signs, which also exposes swapped parts for nonzero values such as 0.25.
      if constexpr (std::is_same_v<T, mint>) data[i] = static_cast<mint>(i * 7 + 1);
      if constexpr (std::is_same_v<T, mreal>) data[i] = x;
      if constexpr (std::is_same_v<T, mcomplex>) data[i] = mcomplex{x, -x};
    }
    MTensor t = ts.make(data, dims);
    const bool drop = trial % 2 == 1;
    const mint spanned = pick(1, rank);
    Args args;
    args.tensor(t);
    std::vector<Ints> idx;
    // Each level starts with its full index list, and the loop below replaces only the first
    // spanned ones. Levels without a span argument are therefore expected whole.
    for (mint l = 0; l < rank; ++l) idx.push_back(iota(dims[static_cast<size_t>(l)]));
    for (mint l = 0; l < spanned; ++l) {
      const mint d = dims[static_cast<size_t>(l)];
      mint start, end, step;
      // An extent of 0 must go this way, since the descending branch would ask for a number
      // between 1 and 0, which the distribution does not allow.
      if (pick(0, 1) == 0 || d == 0) {  // ascending, possibly empty
        step = pick(1, 3);
        start = pick(1, d + 1);
        // An end of start - 1 is the only empty form generated. With d = 3, a start of 4 forces an
        // end of 3, which selects nothing but is valid.
        end = pick(start - 1, d);
      } else {  // descending
        step = -pick(1, 3);
        end = pick(1, d);
        // The start is never below the end, so a descending span always selects at least one
        // position.
        start = pick(end, d);
      }
      // Some starts and ends in their negative form.
      if (pick(0, 2) == 0 && start <= d) start -= d + 1;
      // An end of 0 has no negative form: it would become -(d + 1), a position before the first
      // element.
      if (pick(0, 2) == 0 && end >= 1) end -= d + 1;
      args.integer(1).tensor(ts.ints({start, end, step}));
      // The reference gets the same start and end as the call, negative forms included, and
      // normalises them on its own.
      idx[static_cast<size_t>(l)] = spanIndices(d, start, end, step, drop);
          }
    MTensor out = nullptr;
    ASSERT_EQ(call(drop ? "Drop" : "Take", args, &out), 0) << "trial " << trial;
    ts.adopt(out);
    Ints expectedDims;
    for (const auto &l : idx) expectedDims.push_back(static_cast<mint>(l.size()));
    EXPECT_EQ(dimsOf(out), expectedDims) << "trial " << trial;
    const std::vector<T> expected = gatherRef(data, dims, idx);
    const std::vector<T> got = valuesOf<T>(out);
    // Stops the test on a size mismatch, so that the element comparison only sees lists of equal
    // length.
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(sameElements(got, expected))
        << "trial " << trial;
  }
}

TEST(TakeDrop, ReuseAndAliasTheResult) {
  Tensors ts;
  // An existing result of another type and shape is reshaped and refilled.
  MTensor out = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, Ints{8}.data(), TENSOR_MODE_CHECKED);
  ASSERT_NE(out, nullptr);
  MTensor keep = out;
  Args args;
  args.tensor(ts.ints(iota(6), {2, 3})).integer(0).integer(-1);
  ASSERT_EQ(call("Take", args, &out), 0);
  // The handle must stay the same: the caller's tensor is changed from eight reals to a 1 by 3
  // integer matrix and not replaced by a new one.
  EXPECT_EQ(out, keep);
  ts.adopt(out);
  EXPECT_EQ(out->properties->type, TALVEX_TYPE_INTEGER);
  EXPECT_EQ(dimsOf(out), (Ints{1, 3}));
  EXPECT_EQ(valuesOf<mint>(out), (Ints{3, 4, 5}));

  // The result variable holding the argument itself gets the right answer.
  MTensor self = ts.ints({1, 2, 3, 4, 5});
  Args own;
  // This span reads the front of the vector last. Writing straight into the argument would give 5,
  // 3, 5, because position 1 is overwritten before it is read.
  own.tensor(self).integer(1).tensor(ts.ints({-1, 1, -2}));
  MTensor var = self;
  ASSERT_EQ(call("Take", own, &var), 0);
  // The variable still names the tensor that ts made, so it is not adopted a second time.
  EXPECT_EQ(var, self);
  EXPECT_EQ(valuesOf<mint>(self), (Ints{5, 3, 1}));
}

// Unlike "Dimensions", which answers 5, these two pass on TENSOR_ERR_SIZE when an allocation
// fails. The stepped span at the second level makes the walk cover a selection that is not one
// contiguous block.
TEST(TakeDrop, OutOfMemoryPassesTheCoreCode) {
  Tensors ts;
  MTensor t = ts.ints(iota(24), {2, 3, 4});
  MTensor span = ts.ints({1, 3, 2});
  for (const char *op : {"Take", "Drop"}) {
    Args args;
    args.tensor(t).integer(0).integer(1).integer(1).tensor(span);
    walkResult([&](MTensor *out) { return call(op, args, out); },
                              {TENSOR_ERR_SIZE}, 64);
  }
}

// ---- Insert and Delete ----

TEST(Insert, VectorEdges) {
  Tensors ts;
  MTensor v = ts.ints({1, 2, 3});
  MTensor x = ts.scalar<mint>(9);
  struct Row {
    // One row per insertion, with one entry per level. Positions refer to the vector before any
    // insertion, so their order does not matter.
    std::vector<Ints> positions;
    mint rc;
    Ints expected;
  };
  // With three elements the valid positions are 1 to 4, where 4 and -1 both mean behind the last.
  // Thus -2 is 3, and -5 falls on 0 and is refused. A repeated position inserts the element again.
  const Row rows[] = {
      {{{-1}}, 0, {1, 2, 3, 9}},
      {{{1}, {1}}, 0, {9, 9, 1, 2, 3}},
      {{{2}, {-2}}, 0, {1, 9, 2, 9, 3}},
      {{{4}}, 0, {1, 2, 3, 9}},
      {{{5}}, 4, {}},
      {{{0}}, 4, {}},
      {{{-5}}, 4, {}},
      {{{3}, {1}, {2}}, 0, {9, 1, 9, 2, 9, 3}},
  };
  for (const Row &r : rows) {
    Args args;
    args.tensor(v).tensor(x).tensor(ts.matrix(r.positions));
    MTensor out = nullptr;
    ASSERT_EQ(call("Insert", args, &out), r.rc) << r.positions.size();
    ts.adopt(out);
    if (r.rc == 0) {
      EXPECT_EQ(valuesOf<mint>(out), r.expected);
    }
  }
  EXPECT_EQ(valuesOf<mint>(v), (Ints{1, 2, 3}));
}

TEST(Insert, MatrixPositions) {
  Tensors ts;
  MTensor m = ts.ints({1, 2, 3, 4}, {2, 2});
  MTensor x = ts.scalar<mint>(0);
  struct Row {
    std::vector<Ints> positions;
    mint rc;
    Ints dims;
    Ints expected;
  };
  // All rows must grow by the same amount, or the result would not be a matrix. In the third case
  // {2, -1} appends to row 2 and {1, 2} goes between 1 and 2. In the last one -1 is not read as
  // the last row: that would give both rows one insertion and succeed, but the answer is 4.
  const Row rows[] = {
      // The second row would get no insertion.
      {{{1, 1}}, 3, {}, {}},
      {{{1, 1}, {2, 3}}, 0, {2, 3}, {0, 1, 2, 3, 4, 0}},
      {{{2, -1}, {1, 2}}, 0, {2, 3}, {1, 0, 2, 3, 4, 0}},
      // Deeper than the list.
      {{{1, 1, 1}}, 4, {}, {}},
      // No such row to insert into.
      {{{3, 1}, {1, 1}}, 4, {}, {}},
      {{{-1, 1}, {1, 1}}, 4, {}, {}},
  };
  for (const Row &r : rows) {
    Args args;
    args.tensor(m).tensor(x).tensor(ts.matrix(r.positions));
    MTensor out = nullptr;
    ASSERT_EQ(call("Insert", args, &out), r.rc);
    ts.adopt(out);
    if (r.rc != 0) continue;
    EXPECT_EQ(dimsOf(out), r.dims);
    EXPECT_EQ(valuesOf<mint>(out), r.expected);
  }
}

// Rows whose total matches the count of the first group but whose groups
// differ in size would scramble the result: they are a shape mismatch.
TEST(Insert, UnevenGroupsAreAShapeMismatch) {
  Tensors ts;
  Args args;
  // The three rows would get 2, 1 and 3 insertions. That is 6 in all, the same as three times the
  // first group's 2, so comparing totals alone would let this pass.
  args.tensor(ts.ints(iota(6), {3, 2}))
      .tensor(ts.scalar<mint>(-1))
      .tensor(ts.matrix({{1, 1}, {1, 2}, {2, 1}, {3, 1}, {3, 2}, {3, 3}}));
  MTensor out = nullptr;
  EXPECT_EQ(call("Insert", args, &out), 3);
  EXPECT_EQ(out, nullptr);
}

TEST(Insert, RowsIntoAMatrix) {
  Tensors ts;
  Args args;
  // Positions with a single column address whole rows, so the element is a vector as long as a
  // row. 2 puts it before the second row and -1 behind the last.
  args.tensor(ts.reals({1, 2, 3, 4}, {2, 2}))
      .tensor(ts.reals({7, 8}))
      .tensor(ts.matrix({{2}, {-1}}));
  MTensor out = nullptr;
  ASSERT_EQ(call("Insert", args, &out), 0);
  ts.adopt(out);
  EXPECT_EQ(dimsOf(out), (Ints{4, 2}));
  EXPECT_EQ(valuesOf<mreal>(out), (std::vector<mreal>{1, 2, 7, 8, 3, 4, 7, 8}));
}

TEST(Insert, ArgumentErrors) {
  Tensors ts;
  MTensor v = ts.ints({1, 2, 3});
  MTensor out = nullptr;
  Args two;
  two.tensor(v).tensor(v);
  EXPECT_EQ(call("Insert", two, &out), 12);
  // A real element is not converted to fit an integer list; the types have to match.
  Args realElement;
  realElement.tensor(v).tensor(ts.scalar<mreal>(1.0)).tensor(ts.matrix({{1}}));
  EXPECT_EQ(call("Insert", realElement, &out), 1);
  Args realPositions;
  realPositions.tensor(v).tensor(ts.scalar<mint>(1)).tensor(ts.reals({1.0}, {1, 1}));
  EXPECT_EQ(call("Insert", realPositions, &out), 1);
  // Even for a vector the positions must form a matrix, so a plain list of integers fails on its
  // rank with 2.
  Args vectorPositions;
  vectorPositions.tensor(v).tensor(ts.scalar<mint>(1)).tensor(ts.ints({1}));
  EXPECT_EQ(call("Insert", vectorPositions, &out), 2);
  // The element must have the shape of the parts below the position.
  Args wrongShape;
  wrongShape.tensor(v).tensor(ts.ints({1, 2})).tensor(ts.matrix({{1}}));
  EXPECT_EQ(call("Insert", wrongShape, &out), 3);
  Args rowIntoMatrix;
  rowIntoMatrix.tensor(ts.ints(iota(4), {2, 2})).tensor(ts.ints({1, 2, 3})).tensor(
      ts.matrix({{1}}));
  EXPECT_EQ(call("Insert", rowIntoMatrix, &out), 3);
  EXPECT_EQ(out, nullptr);
}

TEST(Delete, Edges) {
  Tensors ts;
  MTensor v = ts.ints({1, 2, 3});
  struct Row {
    std::vector<Ints> positions;
    mint rc;
    Ints expected;
  };
  // Here -1 is the last element itself, not the place behind it as for an insertion, so with three
  // elements 4 and -4 are out of range. Naming an element twice, directly or through its negative
  // form, removes it once. Removing all of them gives an empty vector and no error.
  const Row rows[] = {
      {{{2}, {2}}, 0, {1, 3}},  {{{4}}, 4, {}},        {{{-1}}, 0, {1, 2}},
      {{{-3}, {3}}, 0, {2}},    {{{0}}, 4, {}},        {{{-4}}, 4, {}},
      {{{1}, {2}, {3}}, 0, {}}, {{{3}, {1}}, 0, {2}},
  };
  for (const Row &r : rows) {
    Args args;
    args.tensor(v).tensor(ts.matrix(r.positions));
    MTensor out = nullptr;
    ASSERT_EQ(call("Delete", args, &out), r.rc);
    ts.adopt(out);
    if (r.rc == 0) {
      EXPECT_EQ(valuesOf<mint>(out), r.expected);
    }
  }
  MTensor m = ts.ints(iota(6), {2, 3});
  Args column;
  // Taking the second entry out of both rows keeps the shape rectangular: 0 1 2 and 3 4 5 become 0
  // 2 and 3 5. Taking it from one row only is the shape mismatch below.
  column.tensor(m).tensor(ts.matrix({{1, 2}, {2, 2}}));
  MTensor out = nullptr;
  ASSERT_EQ(call("Delete", column, &out), 0);
  ts.adopt(out);
  EXPECT_EQ(dimsOf(out), (Ints{2, 2}));
  EXPECT_EQ(valuesOf<mint>(out), (Ints{0, 2, 3, 5}));
  Args oneRowOnly;
  oneRowOnly.tensor(m).tensor(ts.matrix({{1, 2}}));
  MTensor other = nullptr;
  EXPECT_EQ(call("Delete", oneRowOnly, &other), 3);
  Args count;
  count.tensor(m);
  EXPECT_EQ(call("Delete", count, &other), 12);
  EXPECT_EQ(other, nullptr);
}

// Random position sets on a vector against a naive removal / insertion.
TEST(InsertDelete, MatchNaiveReferenceOnVectors) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 200; ++trial) {
    Tensors ts;
    const mint n = std::uniform_int_distribution<mint>(0, 12)(rng);
    const Ints data = iota(n);
    const mint r = std::uniform_int_distribution<mint>(0, 6)(rng);
    std::vector<Ints> insertAt, deleteAt;
    // Repeated insertions count each time, so they need a multiset; repeated deletions of one
    // element count once, so a set is enough.
    std::multiset<mint> ins;
    std::set<mint> del;
    for (mint i = 0; i < r; ++i) {
      const mint p = std::uniform_int_distribution<mint>(1, n + 1)(rng);
      ins.insert(p);
      // There are n + 1 places to insert at, so the negative form is p - n - 2: with n = 3, place
      // 4 becomes -1. A deletion has only n places and subtracts n + 1.
      insertAt.push_back({rng() % 2 ? p : p - n - 2});
      // An empty vector has no valid position to delete, so the deletion list stays empty and the
      // call must return the empty vector.
      if (n > 0) {
        const mint q = std::uniform_int_distribution<mint>(1, n)(rng);
        del.insert(q);
        deleteAt.push_back({rng() % 2 ? q : q - n - 1});
      }
    }
    Ints inserted, deleted;
    // Runs one past the last element to pick up insertions behind it; the two guards on p keep
    // that extra step from reading the data.
    for (mint p = 1; p <= n + 1; ++p) {
      for (size_t k = 0; k < ins.count(p); ++k) inserted.push_back(-1);
      if (p <= n) inserted.push_back(data[static_cast<size_t>(p - 1)]);
      if (p <= n && del.count(p) == 0) deleted.push_back(data[static_cast<size_t>(p - 1)]);
    }
    MTensor v = ts.ints(data);
    Args a1;
    // When r is 0 there is no row to take a width from, so it is passed as 1. The inserted -1 does
    // not occur in data, which counts up from 0.
    a1.tensor(v).tensor(ts.scalar<mint>(-1)).tensor(ts.matrix(insertAt, 1));
    MTensor out = nullptr;
    ASSERT_EQ(call("Insert", a1, &out), 0);
    ts.adopt(out);
    EXPECT_EQ(valuesOf<mint>(out), inserted);
    Args a2;
    a2.tensor(v).tensor(ts.matrix(deleteAt, 1));
    MTensor out2 = nullptr;
    ASSERT_EQ(call("Delete", a2, &out2), 0);
    ts.adopt(out2);
    EXPECT_EQ(valuesOf<mint>(out2), deleted);
    EXPECT_EQ(valuesOf<mint>(v), data);
  }
}

TEST(InsertDelete, OutOfMemoryAnswersFiveAndLeaksNothing) {
  Tensors ts;
  MTensor m = ts.ints(iota(6), {2, 3});
  MTensor x = ts.scalar<mint>(0);
  // Column 4 is one behind the end of a three-column row, which is valid for an insertion. The
  // deletion below has to stop at 3.
  MTensor at = ts.matrix({{1, 2}, {2, 4}});
  Args ins;
  ins.tensor(m).tensor(x).tensor(at);
  EXPECT_GE(walkResult([&](MTensor *out) { return call("Insert", ins, out); },
                                      {5}, 64),
            2);
  Args del;
  del.tensor(m).tensor(ts.matrix({{1, 2}, {2, 3}}));
  EXPECT_GE(walkResult([&](MTensor *out) { return call("Delete", del, out); },
                                      {5, 3}, 64),
            2);
}

// "Delete" reports a result it cannot allocate as a shape mismatch (3); only
// the scratch copy of the positions, allocated first, answers 5.
TEST(Delete, ResultAllocationFailureAnswersThree) {
  Tensors ts;
  MTensor m = ts.ints(iota(6), {2, 3});
  Args del;
  del.tensor(m).tensor(ts.matrix({{1, 2}, {2, 3}}));
  // Counted after the arguments are built, so a difference can only come from the call or from its
  // result.
  const long before = mem::liveBlocks();
  for (int k = 0; k < 64; ++k) {
    MTensor out = nullptr;
    mint rc;
    {
      // With each round the failure moves one allocation further, until the call gets everything
      // it asks for.
      mem::FailAllocationAfter fault(k);
      rc = call("Delete", del, &out);
    }
    // Also reached with a null result after a failed call. On success it frees the result, so that
    // the count can return to its starting value.
    MTensor_delete(out);
    EXPECT_EQ(mem::liveBlocks(), before) << "allocation " << k;
    if (rc == 0) {
      // Success needs at least two allocations to go through, the scratch copy and the result, so
      // an earlier success would mean that one of them was not exercised.
      EXPECT_GE(k, 2);
      return;
    }
    EXPECT_EQ(rc, k == 0 ? 5 : 3) << "allocation " << k;
  }
  // The limit of 64 keeps a call that fails at every step from looping forever; reaching this line
  // means it never returned 0.
  ADD_FAILURE() << "never succeeded";
}

// ---- Reverse ----

template <class T>
class ReverseTyped : public ::testing::Test {};
TYPED_TEST_SUITE(ReverseTyped, ElementTypes);

TYPED_TEST(ReverseTyped, TwiceIsTheIdentityAndOnceReversesLevelOne) {
  using T = TypeParam;
  std::mt19937 rng(99);
  for (int trial = 0; trial < 50; ++trial) {
    Tensors ts;
    // The rank starts at 1 because "Reverse" refuses a scalar. Extents may be 0, so empty tensors
    // are covered as well.
    const mint rank = std::uniform_int_distribution<mint>(1, 3)(rng);
    Ints dims;
    mint length = 1;
    for (mint l = 0; l < rank; ++l) {
      dims.push_back(std::uniform_int_distribution<mint>(0, 4)(rng));
      length *= dims.back();
    }
    std::vector<T> data(static_cast<size_t>(length));
    for (size_t i = 0; i < data.size(); ++i) {
      if constexpr (std::is_same_v<T, mint>) data[i] = static_cast<mint>(rng());
      if constexpr (std::is_same_v<T, mreal>) data[i] = static_cast<mreal>(rng()) / 7.0;
      if constexpr (std::is_same_v<T, mcomplex>) data[i] = mcomplex{1.0 * rng(), -1.0 * rng()};
    }
    MTensor t = ts.make(data, dims);
    Args once;
    once.tensor(t);
    MTensor r1 = nullptr;
    ASSERT_EQ(call("Reverse", once, &r1), 0);
    ts.adopt(r1);
    EXPECT_EQ(dimsOf(r1), dims);
    std::vector<Ints> idx;
    for (mint d : dims) idx.push_back(iota(d));
    // Only the first index list is turned around: rows swap places while the order inside each row
    // stays. For dimensions {2, 3} the elements 0 to 5 come out as 3 4 5 0 1 2.
    std::reverse(idx[0].begin(), idx[0].end());
    const std::vector<T> expected = gatherRef(data, dims, idx);
    const std::vector<T> got = valuesOf<T>(r1);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(sameElements(got, expected));
    Args twice;
    // The second call takes the first result as its argument and must restore the original data
    // exactly.
    twice.tensor(r1);
    MTensor r2 = nullptr;
    ASSERT_EQ(call("Reverse", twice, &r2), 0);
    ts.adopt(r2);
    const std::vector<T> back = valuesOf<T>(r2);
    EXPECT_TRUE(sameElements(back, data));
  }
}

TEST(Reverse, ErrorsAndOutOfMemory) {
  Tensors ts;
  MTensor out = nullptr;
  Args scalar;
  // A scalar has no first level to reverse, which is reported as a rank error, 2, and not as a
  // type error like the missing tensor below.
  scalar.tensor(ts.scalar<mint>(3));
  EXPECT_EQ(call("Reverse", scalar, &out), 2);
  Args two;
  two.tensor(ts.ints({1})).tensor(ts.ints({1}));
  EXPECT_EQ(call("Reverse", two, &out), 12);
  Args missing;
  missing.tensor(nullptr);
  EXPECT_EQ(call("Reverse", missing, &out), 1);
  EXPECT_EQ(out, nullptr);
  Args args;
  args.tensor(ts.reals({1, 2, 3, 4}, {2, 2}));
  walkResult([&](MTensor *o) { return call("Reverse", args, o); },
                            {TENSOR_ERR_SIZE}, 64);
  // Into the argument's own variable.
  MTensor self = ts.ints({1, 2, 3});
  Args own;
  own.tensor(self);
  // Copying back to front directly into the argument would give 3, 2, 3, because the 1 is
  // overwritten before it is read.
  MTensor var = self;
  ASSERT_EQ(call("Reverse", own, &var), 0);
  EXPECT_EQ(valuesOf<mint>(self), (Ints{3, 2, 1}));
}

// ---- Join ----

TEST(Join, ConcatenatesAtLevelOne) {
  Tensors ts;
  MTensor a = ts.ints({1, 2, 3, 4}, {2, 2});
  MTensor b = ts.ints({5, 6}, {1, 2});
  MTensor empty = MTensor_newAllocatedCommon(TALVEX_TYPE_INTEGER, 2, Ints{0, 2}.data(),
                                             TENSOR_MODE_CHECKED);
  ts.adopt(empty);
  Args args;
  // The empty 0 by 2 matrix must match in type and width but adds no rows, and the same tensor may
  // appear twice: 2 + 0 + 1 + 2 rows make 5.
  args.tensor(a).tensor(empty).tensor(b).tensor(a);
  MTensor out = nullptr;
  ASSERT_EQ(call("Join", args, &out), 0);
  ts.adopt(out);
  EXPECT_EQ(dimsOf(out), (Ints{5, 2}));
  EXPECT_EQ(valuesOf<mint>(out), (Ints{1, 2, 3, 4, 5, 6, 1, 2, 3, 4}));
  EXPECT_EQ(dimsOf(a), (Ints{2, 2}));
  Args one;
  one.tensor(b);
  MTensor single = nullptr;
  ASSERT_EQ(call("Join", one, &single), 0);
  ts.adopt(single);
  EXPECT_EQ(valuesOf<mint>(single), (Ints{5, 6}));
}

TEST(Join, Errors) {
  Tensors ts;
  MTensor out = nullptr;
  Args none;
  EXPECT_EQ(call("Join", none, &out), 12);
  // Mixed element types answer 4 here, while a wrong type in "Insert" or a real span in "Take"
  // answers 1.
  Args mixed;
  mixed.tensor(ts.ints({1})).tensor(ts.reals({1.0}));
  EXPECT_EQ(call("Join", mixed, &out), 4);
  Args ranks;
  ranks.tensor(ts.ints({1, 2})).tensor(ts.ints({1, 2}, {1, 2}));
  EXPECT_EQ(call("Join", ranks, &out), 3);
  // Only the first dimension may differ between the parts. Row widths of 2 and 3 cannot be
  // stacked, and neither can a vector and a matrix.
  Args widths;
  widths.tensor(ts.ints({1, 2}, {1, 2})).tensor(ts.ints({1, 2, 3}, {1, 3}));
  EXPECT_EQ(call("Join", widths, &out), 3);
  Args scalars;
  scalars.tensor(ts.scalar<mint>(1)).tensor(ts.scalar<mint>(2));
  EXPECT_EQ(call("Join", scalars, &out), 2);
  EXPECT_EQ(out, nullptr);
}

TEST(Join, AliasAndOutOfMemory) {
  Tensors ts;
  MTensor a = ts.ints({1, 2});
  MTensor b = ts.ints({3});
  Args args;
  args.tensor(a).tensor(b).tensor(a);
  // The result variable names the tensor that is both the first and the last part. It has to grow
  // from two to five elements, yet its old contents are still needed for the tail 1, 2.
  MTensor var = a;
  ASSERT_EQ(call("Join", args, &var), 0);
  EXPECT_EQ(valuesOf<mint>(a), (Ints{1, 2, 3, 1, 2}));
  // New tensors are used for the allocation walk because a now holds the joined result.
  Args fresh;
  fresh.tensor(ts.reals({1, 2})).tensor(ts.reals({3}));
  walkResult([&](MTensor *o) { return call("Join", fresh, o); },
                            {TENSOR_ERR_SIZE}, 64);
}

}  // namespace
}  // namespace talvex::named
