// The tensor record, its properties and detail records, and the element
// and byte counts everything else sizes storage with.
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "tests/support/harness.hpp"
#include "tests/support/tensor_core.hpp"

namespace {

namespace mem = talvex::mem;
using namespace talvex::testing;
// A new or reset detail record carries this as its bound, and a complex tensor carries its
// negative.
constexpr mreal kInf = std::numeric_limits<mreal>::infinity();

// Both tables are indexed by type code, with size 0 for code 0. They agree on codes 0 to 4, and
// the scalar table has one more entry, for code 5.
TEST(TensorRecord, SizeTablesMatchElementTypes) {
  const mint expected[5] = {0, 4, 4, 8, 16};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(MTensor_typeSizeTable[i], expected[i]) << i;
  EXPECT_EQ(MTensor_typeSizeTable[TALVEX_TYPE_INTEGER], static_cast<mint>(sizeof(mint)));
  EXPECT_EQ(MTensor_typeSizeTable[TALVEX_TYPE_REAL], static_cast<mint>(sizeof(mreal)));
  EXPECT_EQ(MTensor_typeSizeTable[TALVEX_TYPE_COMPLEX], static_cast<mint>(sizeof(mcomplex)));
  const mint scalar[6] = {0, 4, 4, 8, 16, 4};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(talvex::tensor::kScalarSizeTable[i], scalar[i]) << i;
}

// These are compile-time checks, so moving a field stops the build rather than failing a run. With
// 8-byte pointers, for instance, capacity sits at offset 8 and shareCount at 12.
TEST(TensorRecord, FieldOrderIsTheBinaryLayout) {
  static_assert(offsetof(MTensorRecord, data) == 0);
  static_assert(offsetof(MTensorRecord, properties) == sizeof(void *));
  static_assert(offsetof(MTensorRecord, length) == 2 * sizeof(void *));
  static_assert(offsetof(DataBlock, elements) == 0);
  static_assert(offsetof(DataBlock, capacity) == sizeof(void *));
  static_assert(offsetof(DataBlock, shareCount) == sizeof(void *) + 4);
  static_assert(offsetof(TensorProperty, detail) == 0);
  static_assert(offsetof(TensorProperty, dimensions) == sizeof(void *));
  static_assert(offsetof(TensorProperty, rank) == 2 * sizeof(void *));
  static_assert(offsetof(TensorProperty, type) == 2 * sizeof(void *) + 4);
  static_assert(offsetof(TensorDetail, bound) == 0 && offsetof(TensorDetail, bits) == 8);
  SUCCEED();
}

TEST(TensorRecord, NewIsEmptyAndFreeMemoryReturnsToEmpty) {
  const long before = mem::liveBlocks();
  Owned t(MTensor_new());
  ASSERT_NE(t.get(), nullptr);
  EXPECT_EQ(t->data, nullptr);
  EXPECT_EQ(t->length, 0);
  EXPECT_EQ(t->properties->detail, nullptr);
  EXPECT_EQ(t->properties->dimensions, nullptr);
  EXPECT_EQ(rankOf(t.get()), 0);
  EXPECT_EQ(typeOf(t.get()), 0);

  // A new tensor has no detail, so one is attached by hand to show that freeing the memory resets
  // it instead of deleting it.
  t->properties->detail = TensorDetail_new();
  const mint dims[2] = {3, 4};
  ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_REAL, 2, dims, TENSOR_MODE_CHECKED), 0);
  MTensor_freeMemory(t.get());
  EXPECT_EQ(t->data, nullptr);
  EXPECT_EQ(t->length, 0);
  EXPECT_EQ(t->properties->dimensions, nullptr);
  EXPECT_EQ(rankOf(t.get()), 0);
  EXPECT_EQ(typeOf(t.get()), 0);
  ASSERT_NE(t->properties->detail, nullptr);  // kept, but reset
  EXPECT_EQ(t->properties->detail->bound, kInf);
  EXPECT_EQ(t->properties->detail->bits, 0);
  // Record (with its properties) and detail remain.
  EXPECT_EQ(mem::liveBlocks(), before + 2);
  // The owner gives up the pointer first, otherwise its destructor would delete the tensor a
  // second time.
  MTensor_delete(t.release());
  EXPECT_EQ(mem::liveBlocks(), before);
  MTensor_delete(nullptr);
}

TEST(TensorRecord, NewFailsCleanlyAtEachAllocation) {
  EXPECT_EQ(walkNew<MTensorRecord>(MTensor_new, MTensor_delete), 1);  // record and properties are one block
}

// Allocating storage also rewrites an attached detail to suit the new type. Bits read 32 after
// both allocations, so it is the bound that shows the second one took effect.
TEST(TensorRecord, DetailFollowsTheAssignedType) {
  Owned t(MTensor_new());
  t->properties->detail = TensorDetail_new();
  ASSERT_NE(t->properties->detail, nullptr);
  EXPECT_EQ(t->properties->detail->bound, kInf);
  EXPECT_EQ(t->properties->detail->bits, 0);
  const mint dims[1] = {5};
  ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_INTEGER, 1, dims, 2), 0);
  EXPECT_EQ(t->properties->detail->bound, 2147483552.0);
  EXPECT_EQ(t->properties->detail->bits, 32);
  ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_COMPLEX, 1, dims, 2), 0);
  EXPECT_EQ(t->properties->detail->bound, -kInf);
  EXPECT_EQ(t->properties->detail->bits, 32);
}

TEST(TensorRecord, PropertyNewCopyDelete) {
  const long before = mem::liveBlocks();
  // The second argument asks for a detail record: 1 gives one, while the 0 used for the plain
  // property below leaves it null.
  TensorProperty *p = TensorProperty_new(3, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->rank, 3);
  EXPECT_EQ(p->type, 0);
  ASSERT_NE(p->dimensions, nullptr);
  ASSERT_NE(p->detail, nullptr);
  EXPECT_EQ(p->detail->bound, kInf);
  p->dimensions[0] = 2;
  p->dimensions[1] = 7;
  p->dimensions[2] = 1;
  p->type = TALVEX_TYPE_REAL;
  p->detail->bound = 12.5;
  p->detail->bits = 9;

  // The copy is deep. It has its own dimensions and detail, which is why both properties can be
  // deleted separately at the end.
  TensorProperty *q = TensorProperty_copy(p);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->rank, 3);
  EXPECT_EQ(q->type, TALVEX_TYPE_REAL);
  EXPECT_NE(q->dimensions, p->dimensions);
  EXPECT_EQ(q->dimensions[1], 7);
  ASSERT_NE(q->detail, nullptr);
  EXPECT_NE(q->detail, p->detail);
  EXPECT_EQ(q->detail->bound, 12.5);
  EXPECT_EQ(q->detail->bits, 9);

  TensorProperty *plain = TensorProperty_new(0, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->dimensions, nullptr);
  EXPECT_EQ(plain->detail, nullptr);
  // The destination comes first and the source second.
  EXPECT_EQ(TensorDetail_copy(q, plain), 0);  // no source detail: destination loses its own
  EXPECT_EQ(q->detail, nullptr);
  EXPECT_EQ(TensorDetail_copy(plain, p), 0);  // destination gets one
  ASSERT_NE(plain->detail, nullptr);
  EXPECT_EQ(plain->detail->bits, 9);

  // A rank of 33 or a negative one is refused with null.
  EXPECT_EQ(TensorProperty_new(33, 0), nullptr);
  EXPECT_EQ(TensorProperty_new(-1, 0), nullptr);
  TensorDetail *none = nullptr;
  // The function takes the address of the pointer, and accepts both a null address and an address
  // holding null.
  TensorDetail_delete(&none);
  TensorDetail_delete(nullptr);
  // Deleting also clears the caller's pointer, so deleting the whole property later does not
  // release the detail twice.
  TensorDetail_delete(&plain->detail);
  EXPECT_EQ(plain->detail, nullptr);
  TensorProperty_delete(p);
  TensorProperty_delete(q);
  TensorProperty_delete(plain);
  TensorProperty_delete(nullptr);
  EXPECT_EQ(mem::liveBlocks(), before);
}

TEST(TensorRecord, PropertyCopyFailsCleanlyAtEachAllocation) {
  TensorProperty *p = TensorProperty_new(2, 1);
  ASSERT_NE(p, nullptr);
  p->dimensions[0] = p->dimensions[1] = 1;
  // A standalone property takes three blocks here, unlike a tensor, whose properties share the
  // block of its record.
  EXPECT_EQ(walkNew<TensorProperty>([&] { return TensorProperty_copy(p); }, TensorProperty_delete),
            3);  // record, dimensions, detail
  TensorProperty_delete(p);
}

struct CountCase {
  std::vector<mint> dims;
  mint mode;
  mint expected;
};

// The multiplication is done in unsigned arithmetic, where wrapping is defined, whereas signed
// overflow is not. For 46341 * 46341 = 2147488281 the result is 2147488281 - 4294967296 =
// -2147479015.
std::int32_t wrapped(std::int64_t a, std::int64_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// GoogleTest finds this overload by argument type and uses it to describe a failing case, such as
// "extents 3 4 mode 2", instead of dumping raw bytes.
void PrintTo(const CountCase &c, std::ostream *os) {
  *os << "extents";
  for (mint d : c.dims) *os << ' ' << d;
  *os << " mode " << c.mode;
}

class NumberOfElementsTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(NumberOfElementsTest, ProductOrOverflowAnswer) {
  const CountCase &c = GetParam();
  // The rank is taken from the number of extents, so an empty list stands for rank zero and yields
  // 1, the empty product.
  EXPECT_EQ(NumberOfElements_common(static_cast<mint>(c.dims.size()), c.dims.data(), c.mode),
            c.expected);
}

// In mode 2 a product that does not fit, or a negative extent, answers 2147483647. The last case
// reaches that same number legitimately, so the result alone does not prove overflow. 46340
// squared is 2147395600 and still fits, while 46341 squared does not.
INSTANTIATE_TEST_SUITE_P(
    Shapes, NumberOfElementsTest,
    ::testing::Values(CountCase{{}, 2, 1}, CountCase{{3, 4}, 2, 12}, CountCase{{0, 5}, 2, 0},
                      CountCase{{7}, 0, 7}, CountCase{{65536, 65536}, 2, 2147483647},
                      // Mode 0 carries on with the wrapped product.
                      CountCase{{65536, 65536}, 0, 0},
                      CountCase{{46341, 46341}, 0, wrapped(46341, 46341)},
                      CountCase{{46341, 46341}, 2, 2147483647},
                      CountCase{{46340, 46340}, 2, 46340 * 46340},
                      CountCase{{-1}, 2, 2147483647}, CountCase{{-1}, 0, -1},
                      CountCase{{3, -2}, 0, -6},
                      // After a zero extent nothing is checked for overflow.
                      CountCase{{0, 65536, 65536}, 2, 0},
                      CountCase{{2147483647}, 2, 2147483647}));

TEST(ByteCount, OverflowOnlyCheckedFromTheThreshold) {
  using talvex::tensor::ByteCount_common;
  // Zero is the answer for no elements as well as for a size that does not fit, so a caller has to
  // look at the count to tell them apart.
  EXPECT_EQ(ByteCount_common(0, TALVEX_TYPE_REAL, 2), 0u);
  EXPECT_EQ(ByteCount_common(12, TALVEX_TYPE_REAL, 2), 96u);
  EXPECT_EQ(ByteCount_common(65535, TALVEX_TYPE_COMPLEX, 2), 65535u * 16u);
  EXPECT_EQ(ByteCount_common(268435455, TALVEX_TYPE_COMPLEX, 2), 4294967280u);  // 2^32 - 16
  EXPECT_EQ(ByteCount_common(268435456, TALVEX_TYPE_COMPLEX, 2), 0u);           // 2^32
  EXPECT_EQ(ByteCount_common(268435455, TALVEX_TYPE_REAL, 0), 2147483640u);
  // 1073741823 * 4 = 4294967292 is the largest multiple of 4 that fits in 32 unsigned bits. One
  // more element makes 2^32 and gives 0.
  EXPECT_EQ(ByteCount_common(1073741823, TALVEX_TYPE_INTEGER, 0), 4294967292u);
  EXPECT_EQ(ByteCount_common(1073741824, TALVEX_TYPE_INTEGER, 0), 0u);
  // A negative count gives 0 rather than the huge value that -20 would become as an unsigned
  // number.
  EXPECT_EQ(ByteCount_common(-5, TALVEX_TYPE_INTEGER, 2), 0u);
}

}  // namespace
