// "RotateLeft", "RotateRight", "Flatten", "Partition", "PadLeft" and
// "PadRight" through the registry: the listed edge cases, every result
// code, naive references on random tensors, the round trip of the two
// rotations, data sharing where nothing is copied, untouched parameter
// vectors, and the allocation-failure ladder.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/named/gather_reference.hpp"
#include "tests/support/harness.hpp"

namespace talvex::named {
namespace {

using namespace talvex::testing;
using talvex::named::testing::gatherRef;
using talvex::named::testing::iota;

using Ints = std::vector<mint>;

// The % operator keeps the sign of the dividend, so the remainder is lifted and reduced again:
// floorMod(-1, 3) goes from -1 to 2. The modulus must be positive.
std::int64_t floorMod(std::int64_t a, std::int64_t m) { return ((a % m) + m) % m; }

// ---- rotation ----

struct RotateCase {
  const char *name;
  const char *op;
  // Separates a missing shift argument from an empty shift vector: without the argument the first
  // level rotates by one, with an empty vector nothing moves.
  bool withShifts;
  Ints shifts;
  Ints data;
  // Empty extents stand for a scalar, whose value is the first entry of data.
  Ints dims;
  mint rc;
  Ints expected;
};
void PrintTo(const RotateCase &c, std::ostream *os) { *os << c.name; }

class RotateTest : public ::testing::TestWithParam<RotateCase> {};

TEST_P(RotateTest, Edges) {
  const RotateCase &c = GetParam();
  Tensors ts;
  Args args;
  args.tensor(c.dims.empty() ? ts.scalar<mint>(c.data[0]) : ts.ints(c.data, c.dims));
  if (c.withShifts) args.tensor(ts.ints(c.shifts));
  MTensor out = nullptr;
  ASSERT_EQ(call(c.op, args, &out), c.rc);
  // Adopted before the early return, so the result is released on every path.
  ts.adopt(out);
  if (c.rc != TALVEX_OK) {
    EXPECT_EQ(out, nullptr);
    return;
  }
  EXPECT_EQ(dimsOf(out), c.dims);
  EXPECT_EQ(valuesOf<mint>(out), c.expected);
  if (c.withShifts) {
    // Shifts have to be reduced to the extent somewhere, but not inside the caller's own vector.
    EXPECT_EQ(valuesOf<mint>(args.held(1)), c.shifts);
  }
}

// A left shift s puts source element (i + s) mod d at position i, so 4 on three elements acts as
// 1. With shifts on both matrix levels the rows swap and each row turns: 4 5 6 1 2 3 becomes 5 6 4
// 2 3 1. The most negative shift is 1 modulo 3; for RotateRight its negation would not fit a mint.
// More shifts than levels answer 3, and so does the default shift on a scalar.
const RotateCase kRotations[] = {
    {"LeftByFour", "RotateLeft", true, {4}, {1, 2, 3}, {3}, 0, {2, 3, 1}},
    {"LeftByMinusOne", "RotateLeft", true, {-1}, {1, 2, 3}, {3}, 0, {3, 1, 2}},
    {"LeftDefault", "RotateLeft", false, {}, {1, 2, 3}, {3}, 0, {2, 3, 1}},
    {"RightDefault", "RotateRight", false, {}, {1, 2, 3}, {3}, 0, {3, 1, 2}},
    {"RightByFour", "RotateRight", true, {4}, {1, 2, 3}, {3}, 0, {3, 1, 2}},
    {"LeftMatrixBothLevels", "RotateLeft", true, {1, 1}, {1, 2, 3, 4, 5, 6}, {2, 3}, 0,
     {5, 6, 4, 2, 3, 1}},
    {"RightMatrixBothLevels", "RotateRight", true, {1, 1}, {1, 2, 3, 4, 5, 6}, {2, 3}, 0,
     {6, 4, 5, 3, 1, 2}},
    {"LeftMatrixRowsOnly", "RotateLeft", true, {1}, {1, 2, 3, 4, 5, 6}, {2, 3}, 0,
     {4, 5, 6, 1, 2, 3}},
    {"LeftNoLevels", "RotateLeft", true, {}, {1, 2, 3}, {3}, 0, {1, 2, 3}},
    {"LeftMostNegative", "RotateLeft", true, {-2147483647 - 1}, {1, 2, 3}, {3}, 0, {2, 3, 1}},
    {"RightMostNegative", "RotateRight", true, {-2147483647 - 1}, {1, 2, 3}, {3}, 0,
     {3, 1, 2}},
    {"ThreeShiftsOnAMatrix", "RotateLeft", true, {1, 1, 1}, {1, 2, 3, 4}, {2, 2}, 3, {}},
    {"ScalarDefault", "RotateLeft", false, {}, {5}, {}, 3, {}},
};
// The case name becomes part of the test name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Shifts, RotateTest, ::testing::ValuesIn(kRotations),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Rotate, ArgumentErrors) {
  Tensors ts;
  MTensor v = ts.ints({1, 2, 3});
  MTensor out = nullptr;
  for (const char *op : {"RotateLeft", "RotateRight"}) {
    Args none;
    EXPECT_EQ(call(op, none, &out), 12);
    Args three;
    three.tensor(v).tensor(ts.ints({1})).tensor(ts.ints({1}));
    EXPECT_EQ(call(op, three, &out), 12);
    // Shifts of another type answer 1, as does a missing tensor, while an integer matrix in place
    // of a vector answers 2.
    Args realShifts;
    realShifts.tensor(v).tensor(ts.reals({1.0}));
    EXPECT_EQ(call(op, realShifts, &out), 1);
    Args matrixShifts;
    matrixShifts.tensor(v).tensor(ts.ints({1}, {1, 1}));
    EXPECT_EQ(call(op, matrixShifts, &out), 2);
    Args missing;
    missing.tensor(nullptr);
    EXPECT_EQ(call(op, missing, &out), 1);
  }
  // Checked once after both operations, because no refused call may have written a result.
  EXPECT_EQ(out, nullptr);
}

// Random tensors and shifts: against the naive gather, and RotateRight
// undoes RotateLeft.
TEST(Rotate, MatchNaiveReferenceAndRoundTrip) {
  std::mt19937 rng(314159);
  auto pick = [&](mint lo, mint hi) { return std::uniform_int_distribution<mint>(lo, hi)(rng); };
  for (int trial = 0; trial < 300; ++trial) {
    Tensors ts;
    const mint rank = pick(1, 4);
    Ints dims;
    mint length = 1;
    for (mint l = 0; l < rank; ++l) {
      // Every tenth trial also allows extents of 0, so empty tensors pass through both rotations.
      dims.push_back(pick(trial % 10 == 0 ? 0 : 1, 5));
      length *= dims.back();
    }
    std::vector<mcomplex> data;
    // Each element carries its own flat position, so a misplaced one cannot go unnoticed.
    for (mint i = 0; i < length; ++i) data.push_back({1.0 * i, -0.5 * i});
    MTensor t = ts.make(data, dims);
    // Only the first k levels get a shift. The others use s = 0, whose index list leaves the level
    // in place; k = 0 tests the empty shift vector.
    const mint k = pick(0, rank);
    Ints shifts;
    std::vector<Ints> idx;
    for (mint l = 0; l < rank; ++l) {
      const mint d = dims[static_cast<size_t>(l)];
      // Shifts reach 12 while extents stop at 5, so both directions wrap more than once.
      const mint s = l < k ? pick(-12, 12) : 0;
      if (l < k) shifts.push_back(s);
      Ints level;
      // No modulo by zero occurs, because the loop does not run for an extent of 0.
      for (mint i = 0; i < d; ++i) level.push_back(static_cast<mint>(floorMod(i + s, d)));
      idx.push_back(level);
    }
    MTensor shiftVector = ts.ints(shifts);
    Args left;
    left.tensor(t).tensor(shiftVector);
    MTensor rotated = nullptr;
    ASSERT_EQ(call("RotateLeft", left, &rotated), 0);
    ts.adopt(rotated);
    EXPECT_EQ(dimsOf(rotated), dims);
    const auto expected = gatherRef(data, dims, idx);
    const auto got = valuesOf<mcomplex>(rotated);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(sameElements(got, expected))
        << "trial " << trial;
    Args right;
    // Uses the very vector that RotateLeft received, so a handler that changed it would also spoil
    // the round trip.
    right.tensor(rotated).tensor(shiftVector);
    MTensor back = nullptr;
    ASSERT_EQ(call("RotateRight", right, &back), 0);
    ts.adopt(back);
    const auto restored = valuesOf<mcomplex>(back);
    EXPECT_TRUE(sameElements(restored, data))
        << "trial " << trial;
    EXPECT_EQ(valuesOf<mint>(shiftVector), shifts);
  }
}

TEST(Rotate, ReuseAliasAndOutOfMemory) {
  Tensors ts;
  MTensor m = ts.reals({1, 2, 3, 4, 5, 6}, {3, 2});
  // Type, rank and length all differ from the result, so the tensor must be remade while the
  // variable keeps its pointer.
  MTensor out = ts.adopt(MTensor_newAllocatedCommon(TALVEX_TYPE_INTEGER, 1, Ints{1}.data(),
                                                    TENSOR_MODE_CHECKED));
  MTensor keep = out;
  Args args;
  args.tensor(m);
  ASSERT_EQ(call("RotateRight", args, &out), 0);
  EXPECT_EQ(out, keep);
  EXPECT_EQ(valuesOf<mreal>(out), (std::vector<mreal>{5, 6, 1, 2, 3, 4}));
  // Source and result are now the same tensor, so the handler must not overwrite rows it still has
  // to read.
  MTensor var = m;
  ASSERT_EQ(call("RotateLeft", args, &var), 0);
  EXPECT_EQ(valuesOf<mreal>(m), (std::vector<mreal>{3, 4, 5, 6, 1, 2}));
  // A refused allocation shows as the tensor core's size code here, whereas "Flatten" and
  // "Partition" answer 5.
  for (const char *op : {"RotateLeft", "RotateRight"})
    walkResult([&](MTensor *o) { return call(op, args, o); }, {TENSOR_ERR_SIZE}, 64);
}

// ---- flattening ----

TEST(Flatten, MergesLevelsAndSharesData) {
  Tensors ts;
  MTensor t = ts.ints(iota(24), {2, 3, 4});
  struct Row {
    mint level;
    Ints dims;
  };
  // Level n merges the first n + 1 levels: 1 turns {2, 3, 4} into {6, 4}, and 2 or anything beyond
  // gives {24}. Level 0 keeps the shape but still makes a new tensor.
  for (const Row &r : {Row{1, {6, 4}}, Row{7, {24}}, Row{2, {24}}, Row{0, {2, 3, 4}}}) {
    Args args;
    args.tensor(t).integer(r.level);
    MTensor out = nullptr;
    ASSERT_EQ(call("Flatten", args, &out), 0);
    ts.adopt(out);
    EXPECT_EQ(dimsOf(out), r.dims) << r.level;
    EXPECT_EQ(out->data, t->data) << "nothing is copied";
    EXPECT_EQ(valuesOf<mint>(out), iota(24));
  }
  EXPECT_EQ(dimsOf(t), (Ints{2, 3, 4}));
  // The original plus four results; the results are still alive because each was adopted above.
  EXPECT_EQ(t->data->shareCount, 5) << "the four results share the block";
  // The result variable may hold the tensor itself.
  Args self;
  self.tensor(t).integer(1);
  // In place only the extents may change; the tensor object, the length and the elements stay.
  MTensor var = t;
  ASSERT_EQ(call("Flatten", self, &var), 0);
  EXPECT_EQ(var, t);
  EXPECT_EQ(dimsOf(t), (Ints{6, 4}));
  EXPECT_EQ(t->length, 24);
}

TEST(Flatten, Errors) {
  Tensors ts;
  MTensor out = nullptr;
  Args one;
  one.tensor(ts.ints({1}));
  EXPECT_EQ(call("Flatten", one, &out), 12);
  Args negative;
  negative.tensor(ts.ints({1})).integer(-1);
  EXPECT_EQ(call("Flatten", negative, &out), 4);
  Args scalar;
  scalar.tensor(ts.scalar<mint>(1)).integer(0);
  EXPECT_EQ(call("Flatten", scalar, &out), 2);
  // The merged extent of 65536 x 65536 rows does not fit, even without elements.
  Args huge;
  MTensor wide = ts.ints({}, {0, 0, 0});
  ASSERT_NE(MTensor_resetDimensions(wide, 3, Ints{65536, 65536, 0}.data()), nullptr);
  huge.tensor(wide).integer(1);
  // 65536 * 65536 is 2^32, beyond a mint, and gets the same code as a negative level.
  EXPECT_EQ(call("Flatten", huge, &out), 4);
  EXPECT_EQ(out, nullptr);
  Args fine;
  fine.tensor(ts.reals({1, 2, 3, 4}, {2, 2})).integer(1);
  // The elements are shared, yet the result tensor itself needs memory, so the call can still
  // fail.
  walkResult([&](MTensor *o) { return call("Flatten", fine, o); }, {5}, 64);
}

// ---- partitioning ----

struct PartitionCase {
  const char *name;
  mint length;
  Ints sizes;
  Ints offsets;
  mint rc;
  Ints dims;
  Ints expected;  // elements of a list 1 .. length
};
void PrintTo(const PartitionCase &c, std::ostream *os) { *os << c.name; }

class PartitionTest : public ::testing::TestWithParam<PartitionCase> {};

TEST_P(PartitionTest, OfAVector) {
  const PartitionCase &c = GetParam();
  Tensors ts;
  Ints v;
  // The list holds 1 to length, so the expected values in the table read directly as positions.
  for (mint i = 1; i <= c.length; ++i) v.push_back(i);
  MTensor list = ts.ints(v);
  Args args;
  args.tensor(list).tensor(ts.ints(c.sizes)).tensor(ts.ints(c.offsets));
  MTensor out = nullptr;
  ASSERT_EQ(call("Partition", args, &out), c.rc);
  ts.adopt(out);
  if (c.rc != TALVEX_OK) return;
  EXPECT_EQ(dimsOf(out), c.dims);
  EXPECT_EQ(valuesOf<mint>(out), c.expected);
  // The result may share the list's block, so this also shows that nothing was written through it.
  EXPECT_EQ(valuesOf<mint>(list), v);
}

// The number of blocks is (length + offset - size) / offset, rounded down and at least 0. Pairs
// from 5 give 5 / 2 = 2, and element 5 is dropped; size 6 gives 0 blocks, and size 0 at offset 1
// on three elements gives 4 empty ones. With the largest offset the sum exceeds a mint, yet one
// block must come out. Bad sizes, bad offsets and an empty list answer 3; vectors that do not
// match each other or the rank answer 2.
const PartitionCase kPartitions[] = {
    {"PairsDropTheRest", 5, {2}, {2}, 0, {2, 2}, {1, 2, 3, 4}},
    {"Triples", 5, {3}, {1}, 0, {3, 3}, {1, 2, 3, 2, 3, 4, 3, 4, 5}},
    {"TooLarge", 5, {6}, {1}, 0, {0, 6}, {}},
    {"SizeZero", 3, {0}, {1}, 0, {4, 0}, {}},
    {"GapsBetweenBlocks", 7, {2}, {3}, 0, {2, 2}, {1, 2, 4, 5}},
    {"OffsetZero", 5, {2}, {0}, 3, {}, {}},
    {"NegativeSize", 5, {-1}, {1}, 3, {}, {}},
    {"EmptyList", 0, {1}, {1}, 3, {}, {}},
    {"TwoLevelsOnAVector", 4, {1, 1}, {1, 1}, 2, {}, {}},
    {"LengthsDiffer", 4, {1}, {1, 1}, 2, {}, {}},
    {"NoLevel", 3, {}, {}, 0, {3}, {1, 2, 3}},
    {"OffsetOfTheWholeMintRange", 5, {2}, {TALVEX_MINT_MAX}, 0, {1, 2}, {1, 2}},
};
INSTANTIATE_TEST_SUITE_P(Edges, PartitionTest, ::testing::ValuesIn(kPartitions),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Partition, EvenBlocksShareTheData) {
  Tensors ts;
  MTensor v = ts.reals({1, 2, 3, 4, 5, 6});
  Args args;
  // Size and offset are equal and divide the length, so the blocks lie back to back and the result
  // is the same data under a new shape.
  args.tensor(v).tensor(ts.ints({2})).tensor(ts.ints({2}));
  MTensor out = nullptr;
  ASSERT_EQ(call("Partition", args, &out), 0);
  ts.adopt(out);
  EXPECT_EQ(dimsOf(out), (Ints{3, 2}));
  EXPECT_EQ(out->data, v->data);
  // Sharing the block must not reshape the source.
  EXPECT_EQ(dimsOf(v), (Ints{6}));
  // Into the list's own variable: the list takes the new shape.
  MTensor var = v;
  ASSERT_EQ(call("Partition", args, &var), 0);
  EXPECT_EQ(var, v);
  EXPECT_EQ(dimsOf(v), (Ints{3, 2}));
  EXPECT_EQ(valuesOf<mreal>(v), (std::vector<mreal>{1, 2, 3, 4, 5, 6}));
}

TEST(Partition, BlocksOfAMatrix) {
  Tensors ts;
  Args args;
  args.tensor(ts.ints(iota(16), {4, 4})).tensor(ts.ints({2, 2})).tensor(ts.ints({2, 2}));
  MTensor out = nullptr;
  ASSERT_EQ(call("Partition", args, &out), 0);
  ts.adopt(out);
  ASSERT_EQ(dimsOf(out), (Ints{2, 2, 2, 2}));
  const Ints got = valuesOf<mint>(out);
  // Result levels are the two block numbers followed by the two positions inside the block. Since
  // the matrix holds its flat positions, block (0, 0) at place (1, 0) is row 1, column 0: result
  // element 2 must be 4.
  for (mint b1 = 0; b1 < 2; ++b1)
    for (mint b2 = 0; b2 < 2; ++b2)
      for (mint j1 = 0; j1 < 2; ++j1)
        for (mint j2 = 0; j2 < 2; ++j2)
          EXPECT_EQ(got[static_cast<size_t>(((b1 * 2 + b2) * 2 + j1) * 2 + j2)],
                    (2 * b1 + j1) * 4 + 2 * b2 + j2);
}

TEST(Partition, ArgumentErrors) {
  Tensors ts;
  MTensor v = ts.ints({1, 2, 3});
  MTensor out = nullptr;
  Args two;
  two.tensor(v).tensor(ts.ints({1}));
  EXPECT_EQ(call("Partition", two, &out), 12);
  Args realSizes;
  realSizes.tensor(v).tensor(ts.reals({1.0})).tensor(ts.reals({1.0}));
  EXPECT_EQ(call("Partition", realSizes, &out), 1);
  Args matrixSizes;
  matrixSizes.tensor(v).tensor(ts.ints({1}, {1, 1})).tensor(ts.ints({1}));
  EXPECT_EQ(call("Partition", matrixSizes, &out), 2);
  // 17 levels partitioned 17 times would exceed rank 32.
  Ints ones(17, 1);
  Args deep;
  // Each partitioned level adds one to the rank, so the result would need 17 + 17 = 34 levels.
  deep.tensor(ts.ints({1}, ones)).tensor(ts.ints(ones)).tensor(ts.ints(ones));
  EXPECT_EQ(call("Partition", deep, &out), 2);
  EXPECT_EQ(out, nullptr);
}

// Random lists, sizes and offsets over one to three levels against the
// element formula: (b, j, rest) comes from (b * d + j, rest).
TEST(Partition, MatchesTheElementFormula) {
  std::mt19937 rng(2718);
  auto pick = [&](mint lo, mint hi) { return std::uniform_int_distribution<mint>(lo, hi)(rng); };
  for (int trial = 0; trial < 300; ++trial) {
    Tensors ts;
    const mint rank = pick(1, 3);
    Ints dims;
    mint length = 1;
    for (mint l = 0; l < rank; ++l) {
      // Extents start at 1 because an empty list is an error for "Partition"; sizes from 0 to 4
      // may still exceed the extent and give no blocks.
      dims.push_back(pick(1, 6));
      length *= dims.back();
    }
    Ints data = iota(length);
    // Only the leading levels are partitioned; the others are carried along whole.
    const mint a = pick(1, rank);
    Ints n, d;
    for (mint i = 0; i < a; ++i) {
      n.push_back(pick(0, 4));
      d.push_back(pick(1, 4));
    }
    Args args;
    args.tensor(ts.ints(data, dims)).tensor(ts.ints(n)).tensor(ts.ints(d));
    MTensor out = nullptr;
    ASSERT_EQ(call("Partition", args, &out), 0) << "trial " << trial;
    ts.adopt(out);
    // The result has the block counts first, then the block sizes, then the untouched extents. For
    // extent 6, size 2 and offset 4 the count is (6 + 4 - 2) / 4 = 2.
    Ints expectedDims;
    for (mint i = 0; i < a; ++i)
      expectedDims.push_back(std::max<mint>(0, (dims[i] + d[i] - n[i]) / d[i]));
    for (mint i = 0; i < a; ++i) expectedDims.push_back(n[i]);
    for (mint l = a; l < rank; ++l) expectedDims.push_back(dims[l]);
    ASSERT_EQ(dimsOf(out), expectedDims) << "trial " << trial;
    const Ints got = valuesOf<mint>(out);
    // Walk the result in order and compute each element's source.
    const mint outRank = a + rank;
    Ints index(static_cast<size_t>(outRank), 0);
    for (size_t e = 0; e < got.size(); ++e) {
      mint src = 0;
      for (mint l = 0; l < rank; ++l) {
        // On a partitioned level the source index is block number times offset plus the place in
        // the block. An untouched level sits a places further back in the result and is used
        // directly.
        const mint i = l < a ? index[l] * d[l] + index[a + l] : index[a + l];
        src = src * dims[l] + i;
      }
      ASSERT_EQ(got[e], data[static_cast<size_t>(src)]) << "trial " << trial << " element " << e;
      // Steps the index like an odometer, last level fastest, to stay in line with the flat
      // position e.
      for (mint l = outRank - 1; l >= 0; --l) {
        if (++index[l] < expectedDims[l]) break;
        index[l] = 0;
      }
    }
  }
}

TEST(Partition, OutOfMemoryAnswersFive) {
  Tensors ts;
  Args args;
  // Blocks of three rows starting one row apart overlap, so this call has to copy; the second walk
  // uses even blocks, which share the data and still need memory for the result tensor.
  args.tensor(ts.ints(iota(16), {4, 4})).tensor(ts.ints({3, 2})).tensor(ts.ints({1, 2}));
  walkResult([&](MTensor *o) { return call("Partition", args, o); }, {5}, 64);
  Args shared;
  shared.tensor(ts.ints(iota(6))).tensor(ts.ints({3})).tensor(ts.ints({3}));
  walkResult([&](MTensor *o) { return call("Partition", shared, o); }, {5}, 64);
}

// ---- padding ----

struct PadCase {
  const char *name;
  const char *op;
  Ints list;
  // A negative length swaps the side that is padded: "PadLeft" to -4 gives what "PadRight" gives
  // for 4.
  mint length;
  Ints padding;
  mint margin;
  Ints expected;
};
void PrintTo(const PadCase &c, std::ostream *os) { *os << c.name; }

class PadTest : public ::testing::TestWithParam<PadCase> {};

TEST_P(PadTest, OfAVector) {
  const PadCase &c = GetParam();
  Tensors ts;
  // Kept in a variable of its own, so that the test can check afterwards that the handler left it
  // unchanged, negative lengths included.
  MTensor lengths = ts.ints({c.length});
  Args args;
  args.tensor(ts.ints(c.list)).tensor(lengths).tensor(ts.ints(c.padding)).tensor(
      ts.ints({c.margin}));
  MTensor out = nullptr;
  ASSERT_EQ(call(c.op, args, &out), 0);
  ts.adopt(out);
  EXPECT_EQ(valuesOf<mint>(out), c.expected);
  EXPECT_EQ(valuesOf<mint>(lengths), Ints{c.length});
}

// A and B stand for list elements and X and Y for padding, which makes the rows below readable as
// pictures.
constexpr mint A = 1, B = 2, X = 7, Y = 8;
// The margin is the distance kept from the side opposite the padding. The padding cycle is
// anchored where the list starts for "PadRight" and just behind its end for "PadLeft", then runs
// both ways. With margin 1, "PadRight" puts A at position 1, so position 0 takes the end of the
// cycle, Y, and position 3 takes X. A margin of 5 in a length of 3 pushes the list out entirely,
// and -1 cuts its first element.
const PadCase kPads[] = {
    {"LeftZeros", "PadLeft", {1, 2}, 5, {0}, 0, {0, 0, 0, 1, 2}},
    {"RightZeros", "PadRight", {1, 2}, 5, {0}, 0, {1, 2, 0, 0, 0}},
    {"LeftCut", "PadLeft", {1, 2}, 1, {0}, 0, {2}},
    {"RightCut", "PadRight", {1, 2}, 1, {0}, 0, {1}},
    {"LeftCycle", "PadLeft", {A, B}, 6, {X, Y}, 0, {X, Y, X, Y, A, B}},
    {"RightCycle", "PadRight", {A, B}, 6, {X, Y}, 0, {A, B, X, Y, X, Y}},
    {"RightCycleMargin", "PadRight", {A, B}, 6, {X, Y}, 1, {Y, A, B, X, Y, X}},
    {"LeftCycleMargin", "PadLeft", {A, B}, 6, {X, Y}, 1, {Y, X, Y, A, B, X}},
    {"LeftMarginBeyond", "PadLeft", {A, B}, 3, {X}, 5, {X, X, X}},
    {"RightNegativeMargin", "PadRight", {A, B, 3}, 4, {X}, -1, {B, 3, X, X}},
    {"NegativeLengthPadsBehind", "PadLeft", {A, B}, -4, {X}, 0, {A, B, X, X}},
};
INSTANTIATE_TEST_SUITE_P(Edges, PadTest, ::testing::ValuesIn(kPads),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Pad, Errors) {
  Tensors ts;
  MTensor v = ts.ints({1, 2});
  MTensor one = ts.ints({1});
  MTensor zero = ts.ints({0});
  MTensor pad = ts.ints({0});
  MTensor out = nullptr;
  struct Row {
    const char *what;
    MTensor list, lengths, padding, margins;
    mint rc;
  };
  // Lengths that are not an integer vector answer 1, also when they form a matrix, unlike the
  // shifts and sizes of the other operations, which answer 2 then. A padding of another type
  // answers 1 and one of another rank 2. Zero lengths, vectors longer than the rank, and an empty
  // padding where elements must be filled in answer 3.
  const Row rows[] = {
      {"zero length", v, zero, pad, zero, 3},
      {"lengths too long", v, ts.ints({3, 3}), pad, zero, 3},
      {"margins too long", v, one, pad, ts.ints({0, 0}), 3},
      {"real lengths", v, ts.reals({3.0}), pad, zero, 1},
      {"lengths a matrix", v, ts.ints({3}, {1, 1}), pad, zero, 1},
      {"real padding", v, one, ts.reals({0.0}), zero, 1},
      {"padding of another rank", v, one, ts.ints({0}, {1, 1}), zero, 2},
      {"scalar list", ts.scalar<mint>(1), ts.ints({}), ts.scalar<mint>(0), ts.ints({}), 2},
      {"empty padding", v, ts.ints({4}), ts.ints({}), zero, 3},
  };
  for (const Row &r : rows)
    for (const char *op : {"PadLeft", "PadRight"}) {
      Args args;
      args.tensor(r.list).tensor(r.lengths).tensor(r.padding).tensor(r.margins);
      EXPECT_EQ(call(op, args, &out), r.rc) << op << ": " << r.what;
    }
  Args three;
  three.tensor(v).tensor(one).tensor(pad);
  EXPECT_EQ(call("PadLeft", three, &out), 12);
  // One check covers all the calls, since none of them may have produced a result.
  EXPECT_EQ(out, nullptr);
}

// Random lists, lengths, paddings and margins over one to three levels
// against the element rule: inside the placed list its element, else the
// padding at the cyclic position.
TEST(Pad, MatchesTheElementRule) {
  std::mt19937 rng(1618);
  auto pick = [&](mint lo, mint hi) { return std::uniform_int_distribution<mint>(lo, hi)(rng); };
  for (int trial = 0; trial < 400; ++trial) {
    Tensors ts;
    // Odd trials pad on the right and even ones on the left, so both operations get 200 trials.
    const bool right = trial % 2 == 1;
    const mint rank = pick(1, 3);
    Ints dims, n, m, l;
    mint length = 1, padLength = 1;
    for (mint j = 0; j < rank; ++j) {
      // An extent of 0 is allowed here: padding an empty list gives padding only.
      dims.push_back(pick(0, 4));
      n.push_back(pick(1, 7));
      m.push_back(pick(-3, 5));
      l.push_back(pick(1, 3));
      length *= dims.back();
      padLength *= l.back();
    }
    const Ints data = iota(length);
    Ints padding;
    // List values stay below 64, so values from 1000 up cannot be mistaken for list elements.
    for (mint i = 0; i < padLength; ++i) padding.push_back(1000 + i);
    Args args;
    args.tensor(ts.ints(data, dims)).tensor(ts.ints(n)).tensor(ts.ints(padding, l)).tensor(
        ts.ints(m));
    MTensor out = nullptr;
    ASSERT_EQ(call(right ? "PadRight" : "PadLeft", args, &out), 0) << "trial " << trial;
    ts.adopt(out);
    ASSERT_EQ(dimsOf(out), n);
    const Ints got = valuesOf<mint>(out);
    Ints index(static_cast<size_t>(rank), 0);
    for (size_t e = 0; e < got.size(); ++e) {
      bool inside = true;
      mint src = 0, pad = 0;
      for (mint j = 0; j < rank; ++j) {
        // Position where the list starts, possibly negative or past the end. For "PadLeft" with
        // length 6, margin 1 and two elements it is 6 - 1 - 2 = 3.
        const std::int64_t s = right ? m[j] : n[j] - m[j] - dims[j];
        const std::int64_t k = index[j] - s;
        inside = inside && k >= 0 && k < dims[j];
        // The source position is used only if every level is inside; once one is outside, 0 stands
        // in for the index.
        src = src * dims[j] + static_cast<mint>(inside ? k : 0);
        // Anchor of the padding cycle, reduced to the padding's extent: the list's start for
        // "PadRight", the place just behind its end for "PadLeft". Padding element 0 falls on it,
        // and floorMod extends the cycle to positions before it.
        const std::int64_t t = floorMod(right ? m[j] : n[j] - m[j], l[j]);
        pad = pad * l[j] + static_cast<mint>(floorMod(index[j] - t, l[j]));
      }
      const mint expected = inside ? data[static_cast<size_t>(src)] : padding[static_cast<size_t>(pad)];
      ASSERT_EQ(got[e], expected) << "trial " << trial << " element " << e;
      for (mint j = rank - 1; j >= 0; --j) {
        if (++index[j] < n[j]) break;
        index[j] = 0;
      }
    }
  }
}

// Lengths whose product leaves every address range: the tensor core refuses
// the size (403) before any extent product of the result is formed.
TEST(Pad, LengthsBeyondAnyAddressRangeAnswerTheCoreCode) {
  Tensors ts;
  // Three such extents multiply to about 2^93, too much even for 64 bits. The list and the padding
  // are 1 x 1 x 1, so ranks and types agree and only the size can be refused.
  const mint big = TALVEX_MINT_MAX;
  for (const char *op : {"PadLeft", "PadRight"}) {
    Args args;
    args.tensor(ts.ints({5}, {1, 1, 1}))
        .tensor(ts.ints({big, big, big}))
        .tensor(ts.ints({0}, {1, 1, 1}))
        .tensor(ts.ints({0, 0, 0}));
    MTensor out = nullptr;
    // Unlike the other error tests, this one does not require a null result; whatever the call
    // left in the variable is deleted.
    EXPECT_EQ(call(op, args, &out), TENSOR_ERR_SIZE) << op;
    MTensor_delete(out);
  }
}

TEST(Pad, AliasAndOutOfMemory) {
  Tensors ts;
  MTensor list = ts.reals({1, 2, 3, 4}, {2, 2});
  MTensor padding = ts.reals({0}, {1, 1});
  Args args;
  args.tensor(list).tensor(ts.ints({3, 3})).tensor(padding).tensor(ts.ints({0, 0}));
  // The list is both argument and result and grows from four to nine elements, so its old elements
  // must be read before they are replaced.
  MTensor var = list;
  ASSERT_EQ(call("PadLeft", args, &var), 0);
  EXPECT_EQ(dimsOf(list), (Ints{3, 3}));
  EXPECT_EQ(valuesOf<mreal>(list), (std::vector<mreal>{0, 0, 0, 0, 1, 2, 0, 3, 4}));
  // The arguments still refer to the list, which is 3 x 3 by now, so these walks pad it to its own
  // size.
  for (const char *op : {"PadLeft", "PadRight"})
    walkResult([&](MTensor *o) { return call(op, args, o); }, {TENSOR_ERR_SIZE}, 64);
}

}  // namespace
}  // namespace talvex::named
