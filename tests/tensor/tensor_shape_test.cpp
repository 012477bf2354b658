// Shape predicates and the memory-footprint estimate.
#include <ostream>
#include <vector>

#include "runtime/support/alloc.hpp"
#include "tests/support/harness.hpp"
#include "tests/support/tensor_core.hpp"

namespace {

using namespace talvex::testing;

MTensor shaped(mint type, std::vector<mint> dims) {
  return MTensor_newAllocatedCommon(type, static_cast<mint>(dims.size()), dims.data(),
                                    TENSOR_MODE_CHECKED);
}

TEST(Shape, EquivalentDimensions) {
  const mint a[3] = {3, 4, 5};
  const mint b[3] = {3, 4, 6};
  EXPECT_EQ(EquivalentDimensions(0, a, b), 1);
  EXPECT_EQ(EquivalentDimensions(2, a, b), 1);
  EXPECT_EQ(EquivalentDimensions(3, a, b), 0);
  EXPECT_EQ(EquivalentDimensions(0, nullptr, nullptr), 1);
}

struct PairCase {
  std::vector<mint> a, b;
  mint compatible;
  mint maxRank;  // meaningful when compatible
  bool maxIsB;
};

void PrintTo(const PairCase &c, std::ostream *os) {
  *os << "(";
  for (mint d : c.a) *os << ' ' << d;
  *os << " ) and (";
  for (mint d : c.b) *os << ' ' << d;
  *os << " )";
}

class CompatibleTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(CompatibleTest, LeadingExtentsDecide) {
  const PairCase &c = GetParam();
  Owned a(shaped(TALVEX_TYPE_REAL, c.a));
  Owned b(shaped(TALVEX_TYPE_INTEGER, c.b));
  EXPECT_EQ(MTensor_compatibleDimensionsQ(a.get(), b.get()), c.compatible);
  EXPECT_EQ(MTensor_compatibleDimensionsQ(b.get(), a.get()), c.compatible);
  mint rank = -1;
  mint *dims = nullptr;
  EXPECT_EQ(MTensor_maxCompatibleDimensions(a.get(), b.get(), &rank, &dims), c.compatible);
  if (c.compatible != 0) {
    EXPECT_EQ(rank, c.maxRank);
    EXPECT_EQ(dims, (c.maxIsB ? b : a)->properties->dimensions);  // the own array, no copy
  } else {
    EXPECT_EQ(rank, -1);
  }
  EXPECT_EQ(MTensor_equivalentQ(a.get(), b.get()), 0);  // the types differ
}

INSTANTIATE_TEST_SUITE_P(Pairs, CompatibleTest,
                         ::testing::Values(PairCase{{3, 4}, {3}, 1, 2, false},
                                           PairCase{{3, 4}, {4}, 0, 0, false},
                                           PairCase{{3}, {3, 4}, 1, 2, true},
                                           PairCase{{3, 4}, {3, 4}, 1, 2, false},
                                           PairCase{{}, {7, 2}, 1, 2, true},
                                           PairCase{{5}, {}, 1, 1, false},
                                           PairCase{{2, 3, 4}, {2, 3, 5}, 0, 0, false}));

TEST(Shape, EquivalentNeedsRankTypeAndExtents) {
  Owned a(shaped(TALVEX_TYPE_REAL, {3, 4}));
  Owned b(shaped(TALVEX_TYPE_REAL, {3, 4}));
  Owned c(shaped(TALVEX_TYPE_REAL, {3, 4, 1}));
  Owned d(shaped(TALVEX_TYPE_REAL, {4, 3}));
  Owned e(shaped(TALVEX_TYPE_REAL, {}));
  Owned f(shaped(TALVEX_TYPE_REAL, {}));
  EXPECT_EQ(MTensor_equivalentQ(a.get(), b.get()), 1);
  EXPECT_EQ(MTensor_equivalentQ(a.get(), c.get()), 0);
  EXPECT_EQ(MTensor_equivalentQ(a.get(), d.get()), 0);
  EXPECT_EQ(MTensor_equivalentQ(e.get(), f.get()), 1);
}

// The bytes of the allocations a tensor holds. A tensor's own allocation is
// its record, properties, four extents and a 32-byte block header (96
// bytes, 80 in a 32-bit process) plus the room for a small array (at least
// 16 bytes, in steps of 16).
TEST(ByteCountEstimate, CountsTheAllocationsTheTensorHolds) {
  const mint record = sizeof(void *) == 8 ? 96 : 80;
  const mint detail = static_cast<mint>(sizeof(TensorDetail));
  Owned m(shaped(TALVEX_TYPE_REAL, {3, 4}));  // 96 bytes inside
  EXPECT_EQ(MTensor_getByteCount(m.get()), record + 96);
  m->properties->detail = TensorDetail_new();
  EXPECT_EQ(MTensor_getByteCount(m.get()), record + 96 + detail);

  Owned fresh(MTensor_new());
  EXPECT_EQ(MTensor_getByteCount(fresh.get()), record + 16);
  Owned cube(shaped(TALVEX_TYPE_INTEGER, {1, 1, 3}));  // 12 bytes in a room of 16
  EXPECT_EQ(MTensor_getByteCount(cube.get()), record + 16);
  Owned scalar(shaped(TALVEX_TYPE_COMPLEX, {}));
  EXPECT_EQ(MTensor_getByteCount(scalar.get()), record + 16);
  Owned empty(shaped(TALVEX_TYPE_REAL, {0}));
  EXPECT_EQ(MTensor_getByteCount(empty.get()), record + 16);
  Owned five(shaped(TALVEX_TYPE_REAL, {1, 1, 1, 1, 2}));  // extents apart
  EXPECT_EQ(MTensor_getByteCount(five.get()), record + 16 + 5 * 4);
  Owned big(shaped(TALVEX_TYPE_REAL, {200}));  // 1600 bytes apart
  EXPECT_EQ(MTensor_getByteCount(big.get()), record + 16 + 1600);

  // A block shared from another tensor counts with its header and room.
  Owned sharing(MTensor_new());
  ASSERT_NE(MTensor_copy(sharing.get(), m.get()), nullptr);
  EXPECT_EQ(MTensor_getByteCount(sharing.get()), record + 16 + 32 + 96);
  // A taken-over array: the tensor has no room, its own block holds it.
  void *array = talvex::mem::allocate(4 * sizeof(mreal));
  const mint four[1] = {4};
  Owned wrapped(MTensor_newUsingDataArray(TALVEX_TYPE_REAL, 1, four, array));
  EXPECT_EQ(MTensor_getByteCount(wrapped.get()), record + 32);
  EXPECT_EQ(MTensor_getByteCount(nullptr), 0);
}

}  // namespace
