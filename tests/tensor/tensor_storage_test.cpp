// Allocation of tensor storage: shapes, capacity rules, sharing, bad input,
// and out-of-memory at every allocation of the allocation routines.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/support/alloc.hpp"
#include "runtime/tensor/tensor_parts.hpp"
#include "tests/support/harness.hpp"
#include "tests/support/tensor_core.hpp"

namespace {

namespace mem = talvex::mem;
using namespace talvex::testing;
constexpr mint kChecked = TENSOR_MODE_CHECKED;

MTensor realMatrix(mint rows, mint columns) {
  const mint dims[2] = {rows, columns};
  return MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 2, dims, kChecked);
}

TEST(TensorStorage, FirstAllocationGivesShapeAndExactStorage) {
  Owned t(MTensor_new());
  const mint dims[2] = {3, 4};
  ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_REAL, 2, dims, kChecked), 0);
  EXPECT_EQ(t->length, 12);
  EXPECT_EQ(capacityOf(t.get()), 96u);
  EXPECT_EQ(rankOf(t.get()), 2);
  EXPECT_EQ(extent(t.get(), 0), 3);
  EXPECT_EQ(extent(t.get(), 1), 4);
  EXPECT_EQ(typeOf(t.get()), TALVEX_TYPE_REAL);
  EXPECT_EQ(shareCountOf(t.get()), 1);
  EXPECT_EQ(MTensor_uniqueDataQ(t.get()), 1);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t->data->elements) % 16, 0u);
  // The whole capacity is writable (the sanitizer build checks the bounds).
  std::memset(t->data->elements, 0x5A, capacityOf(t.get()));
}

// Capacity is kept while it lies between the needed size and twice it.
struct CapacityStep {
  mint type, rows, columns;
  umint capacity;
  bool sameArray;
};

TEST(TensorStorage, CapacityKeptBetweenNeededAndTwiceNeeded) {
  const CapacityStep steps[] = {
      {TALVEX_TYPE_REAL, 3, 4, 96, false},
      {TALVEX_TYPE_REAL, 2, 4, 96, true},      // 64 needed, 96 <= 128: kept
      {TALVEX_TYPE_REAL, 1, 4, 32, false},     // 32 needed, 96 > 64: reallocated
      {TALVEX_TYPE_REAL, 2, 4, 64, false},     // grows
      {TALVEX_TYPE_COMPLEX, 1, 3, 64, true},   // 48 needed: kept, same array
      {TALVEX_TYPE_INTEGER, 4, 4, 64, false},  // type switch: always a fresh array
      {TALVEX_TYPE_INTEGER, 2, 4, 64, true},   // 32 needed, 64 <= 64: kept
      {TALVEX_TYPE_INTEGER, 1, 4, 16, false},  // 16 needed, 64 > 32: reallocated
      {TALVEX_TYPE_INTEGER, 3, 4, 48, false},
      {TALVEX_TYPE_INTEGER, 4, 3, 48, true},
  };
  Owned t(MTensor_new());
  const void *previous = nullptr;
  for (const CapacityStep &s : steps) {
    const mint dims[2] = {s.rows, s.columns};
    ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), s.type, 2, dims, kChecked), 0);
    EXPECT_EQ(t->length, s.rows * s.columns);
    EXPECT_EQ(capacityOf(t.get()), s.capacity) << s.rows << "x" << s.columns;
    if (s.sameArray) {
      EXPECT_EQ(t->data->elements, previous) << s.rows << "x" << s.columns;
    }
    EXPECT_EQ(typeOf(t.get()), s.type);
    EXPECT_EQ(extent(t.get(), 1), s.columns);
    std::memset(t->data->elements, 1, capacityOf(t.get()));
    previous = t->data->elements;
  }
}

TEST(TensorStorage, ReallocationKeepsLeadingContents) {
  const mint big[1] = {100};
  const mint small[1] = {10};
  Owned t(MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, big, kChecked));
  for (int i = 0; i < 100; ++i) elements<mreal>(t.get())[i] = i;
  ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_REAL, 1, small, kChecked), 0);
  EXPECT_EQ(capacityOf(t.get()), 80u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(elements<mreal>(t.get())[i], i);
}

TEST(TensorStorage, SameShapeAgainOnSoleOwnerChangesNothing) {
  Owned t(realMatrix(3, 4));
  const DataBlock *block = t->data;
  const void *array = t->data->elements;
  const mint dims[2] = {3, 4};
  ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_REAL, 2, dims, kChecked), 0);
  EXPECT_EQ(t->data, block);
  EXPECT_EQ(t->data->elements, array);
  EXPECT_EQ(t->length, 12);
}

TEST(TensorStorage, SameShapeOnSharedBlockGivesAPrivateBlock) {
  Owned a(realMatrix(3, 4));
  Owned b(MTensor_new());
  ASSERT_EQ(MTensor_copy(b.get(), a.get()), b.get());
  DataBlock *shared = a->data;
  ASSERT_EQ(shareCountOf(a.get()), 2);
  const mint dims[2] = {3, 4};
  ASSERT_EQ(MTensor_allocateMemoryCommon(b.get(), TALVEX_TYPE_REAL, 2, dims, kChecked), 0);
  EXPECT_NE(b->data, shared);
  EXPECT_EQ(a->data, shared);
  EXPECT_EQ(shareCountOf(a.get()), 1);
  EXPECT_EQ(shareCountOf(b.get()), 1);
  EXPECT_EQ(capacityOf(b.get()), 96u);
}

TEST(TensorStorage, RankZeroAndZeroExtentShapes) {
  Owned scalar(MTensor_newAllocatedCommon(TALVEX_TYPE_COMPLEX, 0, nullptr, kChecked));
  ASSERT_NE(scalar.get(), nullptr);
  EXPECT_EQ(scalar->length, 1);
  EXPECT_EQ(rankOf(scalar.get()), 0);
  EXPECT_EQ(scalar->properties->dimensions, nullptr);
  EXPECT_EQ(capacityOf(scalar.get()), 16u);

  const mint dims[2] = {0, 5};
  Owned empty(MTensor_newAllocatedCommon(TALVEX_TYPE_INTEGER, 2, dims, kChecked));
  ASSERT_NE(empty.get(), nullptr);
  EXPECT_EQ(empty->length, 0);
  EXPECT_EQ(rankOf(empty.get()), 2);
  EXPECT_EQ(extent(empty.get(), 1), 5);
  EXPECT_TRUE(onEmptyBlock(empty.get()));
  EXPECT_EQ(MTensor_uniqueDataQ(empty.get()), 1);
  // Same empty shape, another type: only the type changes.
  ASSERT_EQ(MTensor_allocateMemoryCommon(empty.get(), TALVEX_TYPE_REAL, 2, dims, kChecked), 0);
  EXPECT_EQ(typeOf(empty.get()), TALVEX_TYPE_REAL);
  EXPECT_TRUE(onEmptyBlock(empty.get()));

  // A tensor with elements going to zero elements lets its block go.
  const long before = mem::liveBlocks();
  ASSERT_EQ(MTensor_allocateMemoryCommon(scalar.get(), TALVEX_TYPE_COMPLEX, 2, dims, kChecked), 0);
  EXPECT_TRUE(onEmptyBlock(scalar.get()));
  // The block and its array live in the tensor's own allocation and two
  // extents in the record: nothing is freed, nothing allocated.
  EXPECT_EQ(mem::liveBlocks(), before);
  // The empty block's share count never moves.
  EXPECT_EQ(talvex::tensor::emptyDataBlock()->shareCount, 1);
  EXPECT_EQ(talvex::tensor::emptyDataBlock()->elements, nullptr);
  EXPECT_EQ(talvex::tensor::emptyDataBlock()->capacity, 0u);
}

// MTensor_resetDimensions leaves the length to its caller. An allocation of
// the shape the tensor now claims must still give storage for that shape,
// not take the same-shape shortcut on storage sized for the old length.
TEST(TensorStorage, AllocationAfterResetDimensionsSizesStorageForTheShape) {
  const mint empty[2] = {0, 4};
  const mint three[2] = {3, 4};
  const mint four[2] = {4, 4};
  struct Case {
    const char *what;
    const mint *start;
    bool shared;
  };
  const Case cases[] = {{"on the empty block", empty, false},
                        {"sole owner", three, false},
                        {"shared block", three, true}};
  for (const Case &c : cases) {
    Owned t(MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 2, c.start, kChecked));
    ASSERT_NE(t.get(), nullptr);
    Owned other(MTensor_new());
    if (c.shared) {
      ASSERT_NE(MTensor_copy(other.get(), t.get()), nullptr);
    }
    ASSERT_EQ(MTensor_resetDimensions(t.get(), 2, four), t.get());
    ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_REAL, 2, four, kChecked), 0)
        << c.what;
    EXPECT_EQ(t->length, 16) << c.what;
    ASSERT_NE(t->data->elements, nullptr) << c.what;
    ASSERT_GE(capacityOf(t.get()), 128u) << c.what;
    std::memset(t->data->elements, 0x3C, 128);  // the sanitizer build checks the bounds
  }
}

TEST(TensorStorage, RankShrinksAndGrowsThroughOneDimensionsArray) {
  const mint three[3] = {2, 3, 4};
  const mint one[1] = {5};
  Owned t(MTensor_newAllocatedCommon(TALVEX_TYPE_INTEGER, 3, three, kChecked));
  ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_INTEGER, 1, one, kChecked), 0);
  EXPECT_EQ(rankOf(t.get()), 1);
  EXPECT_EQ(t->length, 5);
  ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_INTEGER, 3, three, kChecked), 0);
  EXPECT_EQ(rankOf(t.get()), 3);
  EXPECT_EQ(extent(t.get(), 2), 4);
  EXPECT_EQ(t->length, 24);
  ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_INTEGER, 0, nullptr, kChecked), 0);
  EXPECT_EQ(t->properties->dimensions, nullptr);
  EXPECT_EQ(t->length, 1);
}

struct BadCase {
  const char *what;
  mint type, rank;
  std::vector<mint> dims;
  mint mode, code;
};
void PrintTo(const BadCase &c, std::ostream *os) { *os << c.what; }

class BadAllocationTest : public ::testing::TestWithParam<BadCase> {};

// Every refusal leaves an allocated tensor exactly as it was, and a fresh
// one is never created.
TEST_P(BadAllocationTest, RefusedWithItsCodeAndTensorUnchanged) {
  const BadCase &c = GetParam();
  std::vector<mint> dims = c.dims;
  dims.resize(40, 1);
  Owned t(realMatrix(3, 4));
  const DataBlock *block = t->data;
  const void *array = t->data->elements;
  const long before = mem::liveBlocks();
  EXPECT_EQ(MTensor_allocateMemoryCommon(t.get(), c.type, c.rank, dims.data(), c.mode), c.code);
  EXPECT_EQ(mem::liveBlocks(), before);
  EXPECT_EQ(t->data, block);
  EXPECT_EQ(t->data->elements, array);
  EXPECT_EQ(t->length, 12);
  EXPECT_EQ(rankOf(t.get()), 2);
  EXPECT_EQ(extent(t.get(), 0), 3);
  EXPECT_EQ(typeOf(t.get()), TALVEX_TYPE_REAL);

  MTensor fresh = nullptr;
  EXPECT_EQ(MTensor_allocateCommon(&fresh, c.type, c.rank, dims.data(), c.mode), c.code);
  EXPECT_EQ(fresh, nullptr);
  EXPECT_EQ(MTensor_newAllocatedCommon(c.type, c.rank, dims.data(), c.mode), nullptr);
  EXPECT_EQ(mem::liveBlocks(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, BadAllocationTest,
    ::testing::Values(
        BadCase{"negative extent", TALVEX_TYPE_REAL, 2, {3, -1}, kChecked, TENSOR_ERR_EXTENT},
        BadCase{"negative extent trusted", TALVEX_TYPE_REAL, 1, {-1}, 0, TENSOR_ERR_EXTENT},
        BadCase{"rank 33", TALVEX_TYPE_REAL, 33, {}, kChecked, TENSOR_ERR_RANK},
        BadCase{"negative rank", TALVEX_TYPE_REAL, -1, {}, kChecked, TENSOR_ERR_RANK},
        BadCase{"count overflow", TALVEX_TYPE_REAL, 2, {65536, 65536}, kChecked, TENSOR_ERR_SIZE},
        BadCase{"count overflow trusted", TALVEX_TYPE_REAL, 2, {65536, 65536}, 0, TENSOR_ERR_SIZE},
        BadCase{"count 2^31-1", TALVEX_TYPE_INTEGER, 1, {2147483647}, kChecked, TENSOR_ERR_SIZE},
        BadCase{"storage size overflow", TALVEX_TYPE_COMPLEX, 1, {300000000}, kChecked, TENSOR_ERR_SIZE},
        BadCase{"storage size overflow trusted", TALVEX_TYPE_REAL, 2, {30000, 30000}, 0, TENSOR_ERR_SIZE},
        BadCase{"type 0", 0, 1, {3}, kChecked, TALVEX_ERR_TYPE},
        BadCase{"type 1", 1, 1, {3}, kChecked, TALVEX_ERR_TYPE},
        BadCase{"type 5", 5, 1, {3}, kChecked, TALVEX_ERR_TYPE}),
    [](const ::testing::TestParamInfo<BadCase> &info) {
      std::string name = info.param.what;
      for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(TensorStorage, NullDimensionsWithARankIsRefused) {
  Owned t(MTensor_new());
  EXPECT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_REAL, 2, nullptr, kChecked),
            TENSOR_ERR_EXTENT);
  EXPECT_EQ(MTensor_allocateMemoryCommon(nullptr, TALVEX_TYPE_REAL, 0, nullptr, kChecked),
            TENSOR_ERR_SIZE);
}

// Walks the ladder: fail allocation 0, 1, 2, ... until the call succeeds.
template <class Attempt>
int allocationsNeeded(Attempt attempt) {
  struct Run {
    Attempt &attempt;
    void prepare() {}
    mint call() { return attempt(true) ? TALVEX_OK : TALVEX_ERR_MEMORY; }
    void expectUnchanged() {}
    void release() {}
  } run{attempt};
  return walkAllocations(run, {TALVEX_ERR_MEMORY}, TALVEX_OK, 100);
}

TEST(TensorStorageOutOfMemory, AllocateCommonOnNull) {
  const mint dims[2] = {3, 4};
  EXPECT_EQ(allocationsNeeded([&](bool) {
              MTensor t = nullptr;
              const mint rc = MTensor_allocateCommon(&t, TALVEX_TYPE_REAL, 2, dims, kChecked);
              if (rc == 0) {
                MTensor_delete(t);
                return true;
              }
              EXPECT_EQ(rc, TENSOR_ERR_SIZE);
              EXPECT_EQ(t, nullptr);
              return false;
            }),
            1);  // record, properties, extents, block and its array in one
}

TEST(TensorStorageOutOfMemory, NewAllocated) {
  const mint dims[1] = {7};
  EXPECT_EQ(allocationsNeeded([&](bool) {
              MTensor t = MTensor_newAllocatedCommon(TALVEX_TYPE_COMPLEX, 1, dims, kChecked);
              MTensor_delete(t);
              return t != nullptr;
            }),
            1);
  // An array too large to live inside the tensor gets one of its own.
  const mint many[1] = {65};  // 1040 bytes
  EXPECT_EQ(allocationsNeeded([&](bool) {
              MTensor t = MTensor_newAllocatedCommon(TALVEX_TYPE_COMPLEX, 1, many, kChecked);
              MTensor_delete(t);
              return t != nullptr;
            }),
            2);
}

TEST(TensorStorageOutOfMemory, NewCopyFromDataArray) {
  const mint dims[2] = {2, 3};
  const mint values[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(allocationsNeeded([&](bool) {
              MTensor t = MTensor_newCopyFromDataArray(TALVEX_TYPE_INTEGER, 2, dims, values);
              MTensor_delete(t);
              return t != nullptr;
            }),
            1);
}

TEST(TensorStorageOutOfMemory, NewUsingDataArrayLeavesTheArrayWithTheCaller) {
  const mint dims[1] = {4};
  EXPECT_EQ(allocationsNeeded([&](bool) {
              void *array = mem::allocate(4 * sizeof(mreal));
              if (array == nullptr) return false;
              MTensor t = MTensor_newUsingDataArray(TALVEX_TYPE_REAL, 1, dims, array);
              if (t == nullptr) {
                mem::release(array);  // still ours
                return false;
              }
              EXPECT_EQ(t->data->elements, array);
              MTensor_delete(t);  // frees the array with the block
              return true;
            }),
            2);  // the caller's array, the tensor (whose own block takes the array)
}

TEST(TensorStorageOutOfMemory, ReallocationFailureDetachesTheStorage) {
  // Growing a sole owner's array: the reallocation fails.
  Owned t(realMatrix(3, 4));
  const long before = mem::liveBlocks();
  const mint big[2] = {30, 40};
  {
    mem::FailAllocationAfter fault(0);
    EXPECT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_REAL, 2, big, kChecked),
              TENSOR_ERR_SIZE);
  }
  EXPECT_EQ(t->data, nullptr);
  EXPECT_EQ(t->length, 0);
  EXPECT_EQ(mem::liveBlocks(), before);  // the block and its array were inside the tensor
  EXPECT_EQ(MTensor_uniqueDataQ(t.get()), 1);
  // The same shape again allocates afresh.
  ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_REAL, 2, big, kChecked), 0);
  EXPECT_EQ(t->length, 1200);
  EXPECT_EQ(capacityOf(t.get()), 9600u);
  std::memset(t->data->elements, 0, 9600);

  // Same shape, integer to real: the fresh array cannot be had. Without the
  // detach the same-shape shortcut would later answer 0 with no elements.
  Owned u(MTensor_newAllocatedCommon(TALVEX_TYPE_INTEGER, 2, big, kChecked));
  {
    mem::FailAllocationAfter fault(0);
    EXPECT_EQ(MTensor_allocateMemoryCommon(u.get(), TALVEX_TYPE_REAL, 2, big, kChecked),
              TENSOR_ERR_SIZE);
  }
  EXPECT_EQ(u->data, nullptr);
  ASSERT_EQ(MTensor_allocateMemoryCommon(u.get(), TALVEX_TYPE_REAL, 2, big, kChecked), 0);
  ASSERT_NE(u->data->elements, nullptr);
  EXPECT_EQ(capacityOf(u.get()), 9600u);
  EXPECT_EQ(u->length, 1200);
  std::memset(u->data->elements, 0, 9600);
}

// An existing tensor that needs a larger dimensions array and, for the type
// switch, a fresh element array: a failure of the first leaves it exactly as
// it was; a failure of the second detaches its storage and leaks nothing.
TEST(TensorStorageOutOfMemory, ExistingTensorAtEachAllocation) {
  const mint five[1] = {5};
  // Five extents: more than the record holds, so an array is needed.
  const mint cube[5] = {1, 1, 2, 3, 4};
  for (int k = 0;; ++k) {
    Owned t(MTensor_newAllocatedCommon(TALVEX_TYPE_INTEGER, 1, five, kChecked));
    ASSERT_NE(t.get(), nullptr);
    const DataBlock *block = t->data;
    const long before = mem::liveBlocks();
    mint rc;
    {
      mem::FailAllocationAfter fault(k);
      rc = MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_REAL, 5, cube, kChecked);
    }
    if (rc == 0) {
      EXPECT_EQ(k, 2);  // dimensions array, fresh element array
      EXPECT_EQ(t->length, 24);
      EXPECT_EQ(capacityOf(t.get()), 192u);
      EXPECT_EQ(mem::liveBlocks(), before + 2);  // the extents array, a fresh element array
      std::memset(t->data->elements, 0, 192);
      break;
    }
    ASSERT_EQ(rc, TENSOR_ERR_SIZE) << k;
    if (k == 0) {
      EXPECT_EQ(mem::liveBlocks(), before);
      EXPECT_EQ(t->data, block);
      EXPECT_EQ(t->length, 5);
      EXPECT_EQ(typeOf(t.get()), TALVEX_TYPE_INTEGER);
      EXPECT_EQ(rankOf(t.get()), 1);
      EXPECT_EQ(extent(t.get(), 0), 5);
    } else {
      // The block is inside the tensor and held its array there; the
      // extents array stays.
      EXPECT_EQ(mem::liveBlocks(), before + 1);
      EXPECT_EQ(t->data, nullptr);
      EXPECT_EQ(t->length, 0);
    }
    // Allocated again, it is whole.
    ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_REAL, 5, cube, kChecked), 0);
    EXPECT_EQ(t->length, 24);
    EXPECT_EQ(extent(t.get(), 4), 4);
    std::memset(t->data->elements, 0, 192);
  }
}

TEST(TensorStorageOutOfMemory, SharedBlockReplacementFailsWithoutHarmToTheOthers) {
  Owned a(realMatrix(3, 4));
  Owned b(MTensor_new());
  ASSERT_NE(MTensor_copy(b.get(), a.get()), nullptr);
  const mint dims[2] = {3, 4};
  {
    mem::FailAllocationAfter fault(0);
    EXPECT_EQ(MTensor_allocateMemoryCommon(b.get(), TALVEX_TYPE_REAL, 2, dims, kChecked),
              TENSOR_ERR_SIZE);
  }
  EXPECT_EQ(b->data, nullptr);
  EXPECT_EQ(shareCountOf(a.get()), 1);
  EXPECT_EQ(a->length, 12);
}

TEST(TensorArrays, UsingDataArrayTakesOverWithoutCopy) {
  const mint dims[2] = {2, 2};
  auto *array = static_cast<mcomplex *>(mem::allocate(4 * sizeof(mcomplex)));
  for (int i = 0; i < 4; ++i) array[i] = mcomplex{1.0 * i, -1.0 * i};
  Owned t(MTensor_newUsingDataArray(TALVEX_TYPE_COMPLEX, 2, dims, array));
  ASSERT_NE(t.get(), nullptr);
  EXPECT_EQ(t->data->elements, array);
  EXPECT_EQ(capacityOf(t.get()), 64u);
  EXPECT_EQ(shareCountOf(t.get()), 1);
  EXPECT_EQ(t->length, 4);
  EXPECT_EQ(typeOf(t.get()), TALVEX_TYPE_COMPLEX);
  EXPECT_EQ(extent(t.get(), 1), 2);

  // No elements: the empty block, and the caller keeps its array.
  const mint none[2] = {3, 0};
  mint keep[1] = {9};
  Owned e(MTensor_newUsingDataArray(TALVEX_TYPE_INTEGER, 2, none, keep));
  ASSERT_NE(e.get(), nullptr);
  EXPECT_TRUE(onEmptyBlock(e.get()));
  EXPECT_EQ(e->length, 0);

  const mint bad[1] = {-3};
  EXPECT_EQ(MTensor_newUsingDataArray(TALVEX_TYPE_INTEGER, 1, bad, keep), nullptr);
  const mint huge[2] = {65536, 65536};
  EXPECT_EQ(MTensor_newUsingDataArray(TALVEX_TYPE_INTEGER, 2, huge, keep), nullptr);
  EXPECT_EQ(MTensor_newUsingDataArray(0, 1, dims, keep), nullptr);
  EXPECT_EQ(MTensor_newUsingDataArray(TALVEX_TYPE_REAL, 2, dims, nullptr), nullptr);
}

TEST(TensorArrays, CopyFromDataArray) {
  const mint dims[2] = {2, 3};
  const mreal values[6] = {1.5, -2, 3, 4, 5e300, -0.0};
  Owned t(MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 2, dims, values));
  ASSERT_NE(t.get(), nullptr);
  EXPECT_EQ(t->length, 6);
  EXPECT_EQ(capacityOf(t.get()), 48u);
  EXPECT_EQ(std::memcmp(t->data->elements, values, sizeof values), 0);
  EXPECT_NE(t->data->elements, static_cast<const void *>(values));

  // Empty only in the last dimension.
  const mint frontEmpty[2] = {0, 3};
  const mint backEmpty[2] = {3, 0};
  EXPECT_EQ(MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 2, frontEmpty, values), nullptr);
  Owned e(MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 2, backEmpty, values));
  ASSERT_NE(e.get(), nullptr);
  EXPECT_EQ(rankOf(e.get()), 2);
  EXPECT_EQ(e->length, 0);
  EXPECT_TRUE(onEmptyBlock(e.get()));

  Owned s(MTensor_newCopyFromDataArray(TALVEX_TYPE_REAL, 0, nullptr, values));
  ASSERT_NE(s.get(), nullptr);
  EXPECT_EQ(s->length, 1);
  EXPECT_EQ(elements<mreal>(s.get())[0], 1.5);
}

struct ShrinkCase {
  mint length;
  umint capacity, after;
};

// Storage goes back only when it is more than twice too large by more than
// 100 bytes.
TEST(TensorStorage, ReallocateAndCopyDataGivesBackOnlyLargeExcess) {
  const ShrinkCase cases[] = {
      {1, 96, 96},    // 2*8 + 100 >= 96
      {1, 112, 112},  // 116 >= 112
      {1, 120, 8},    // 116 < 120
      {1, 800, 8},
      {20, 800, 160},  // 420 < 800
      {50, 800, 800},  // 900 >= 800
  };
  for (const ShrinkCase &c : cases) {
    const mint n = static_cast<mint>(c.capacity / 8);
    Owned t(MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, &n, kChecked));
    ASSERT_EQ(capacityOf(t.get()), c.capacity);
    for (mint i = 0; i < c.length; ++i) elements<mreal>(t.get())[i] = i + 0.5;
    const mint shape[1] = {c.length};
    ASSERT_NE(MTensor_resetDimensions(t.get(), 1, shape), nullptr);
    t->length = c.length;  // the caller of resetDimensions keeps the length consistent
    MTensor_reallocateAndCopyData(t.get());
    EXPECT_EQ(capacityOf(t.get()), c.after) << c.length << " in " << c.capacity;
    for (mint i = 0; i < c.length; ++i) EXPECT_EQ(elements<mreal>(t.get())[i], i + 0.5);
  }
  Owned fresh(MTensor_new());
  MTensor_reallocateAndCopyData(fresh.get());  // no block: nothing to do
  EXPECT_EQ(fresh->data, nullptr);
}

TEST(TensorStorage, ReallocateAndCopyDataOnASharedBlockMovesOnlyThisTensor) {
  const mint n[1] = {100};
  Owned a(MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, n, kChecked));
  for (int i = 0; i < 100; ++i) elements<mreal>(a.get())[i] = i;
  Owned b(MTensor_new());
  ASSERT_NE(MTensor_copy(b.get(), a.get()), nullptr);
  const mint three[1] = {3};
  ASSERT_NE(MTensor_resetDimensions(b.get(), 1, three), nullptr);
  b->length = 3;
  MTensor_reallocateAndCopyData(b.get());
  EXPECT_NE(b->data, a->data);
  EXPECT_EQ(capacityOf(b.get()), 24u);
  EXPECT_EQ(shareCountOf(a.get()), 1);
  EXPECT_EQ(shareCountOf(b.get()), 1);
  EXPECT_EQ(elements<mreal>(b.get())[2], 2.0);
  EXPECT_EQ(capacityOf(a.get()), 800u);

  // Out of memory: both keep what they had.
  Owned c(MTensor_new());
  ASSERT_NE(MTensor_copy(c.get(), a.get()), nullptr);
  c->length = 13;  // 104 bytes: more than c's own block holds
  {
    mem::FailAllocationAfter fault(0);
    MTensor_reallocateAndCopyData(c.get());
  }
  EXPECT_EQ(c->data, a->data);
  EXPECT_EQ(shareCountOf(a.get()), 2);
  // One element fits c's own block: no allocation is needed for the move.
  c->length = 1;
  {
    mem::FailAllocationAfter fault(0);
    MTensor_reallocateAndCopyData(c.get());
  }
  EXPECT_NE(c->data, a->data);
  EXPECT_EQ(capacityOf(c.get()), 8u);
  EXPECT_EQ(elements<mreal>(c.get())[0], 0.0);
  EXPECT_EQ(shareCountOf(a.get()), 1);
}

// A sole owner's array that lives apart shrinks by a reallocation, which
// may fail: the oversized array stays. One inside the tensor's own
// allocation is trimmed where it is, without the allocator.
TEST(TensorStorage, ReallocateAndCopyDataOnASoleOwnerOutOfMemoryKeepsItsElements) {
  for (const mint count : {200, 100}) {  // 1600 bytes apart, 800 inside
    const bool apart = count == 200;
    Owned t(MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, &count, kChecked));
    for (mint i = 0; i < count; ++i) elements<mreal>(t.get())[i] = 2.0 * i;
    const void *array = t->data->elements;
    t->length = 3;
    const long before = mem::liveBlocks();
    {
      mem::FailAllocationAfter fault(0);
      MTensor_reallocateAndCopyData(t.get());
      EXPECT_EQ(mem::failedAllocations(), apart ? 1 : 0) << count;
    }
    EXPECT_EQ(mem::liveBlocks(), before);
    EXPECT_EQ(t->data->elements, array);
    EXPECT_EQ(capacityOf(t.get()), apart ? 8u * count : 24u);
    MTensor_reallocateAndCopyData(t.get());
    EXPECT_EQ(capacityOf(t.get()), 24u);
    EXPECT_EQ(shareCountOf(t.get()), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(elements<mreal>(t.get())[i], 2.0 * i);
    EXPECT_EQ(mem::liveBlocks(), before);
  }
}

TEST(TensorStorage, ResetDimensionsKeepsStorageAndLength) {
  Owned t(realMatrix(3, 4));
  const DataBlock *block = t->data;
  const mint flat[1] = {12};
  EXPECT_EQ(MTensor_resetDimensions(t.get(), 1, flat), t.get());
  EXPECT_EQ(rankOf(t.get()), 1);
  EXPECT_EQ(extent(t.get(), 0), 12);
  EXPECT_EQ(t->length, 12);
  EXPECT_EQ(t->data, block);
  const mint cube[3] = {2, 2, 3};
  EXPECT_EQ(MTensor_resetDimensions(t.get(), 3, cube), t.get());
  EXPECT_EQ(extent(t.get(), 2), 3);
  EXPECT_EQ(MTensor_resetDimensions(t.get(), 3, t->properties->dimensions), t.get());
  EXPECT_EQ(extent(t.get(), 1), 2);
  // A larger rank read from the tensor's own array is refused.
  EXPECT_EQ(MTensor_resetDimensions(t.get(), 4, t->properties->dimensions), nullptr);
  EXPECT_EQ(MTensor_resetDimensions(t.get(), 33, cube), nullptr);
  EXPECT_EQ(rankOf(t.get()), 3);
  // A zero-length tensor stays zero-length whatever shape it is given.
  const mint none[2] = {0, 4};
  Owned e(MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 2, none, kChecked));
  const mint some[2] = {3, 4};
  EXPECT_EQ(MTensor_resetDimensions(e.get(), 2, some), e.get());
  EXPECT_EQ(e->length, 0);
}

}  // namespace

// A small tensor's block and array live in the tensor's own allocation.
// Another tensor may share that block: the allocation then outlives the
// tensor's deletion until the last sharer lets go, in either order.
namespace {

void fill(MTensor t, mreal first) {
  for (mint i = 0; i < t->length; ++i) elements<mreal>(t)[i] = first + i;
}

TEST(TensorOwnBlock, SharedOwnBlockOutlivesItsTensorInEitherOrder) {
  for (const bool ownerFirst : {true, false}) {
    const long start = mem::liveBlocks();
    const mint four[1] = {4};
    MTensor owner = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, four, kChecked);
    fill(owner, 1.5);
    MTensor sharer = MTensor_new();
    ASSERT_NE(MTensor_copy(sharer, owner), nullptr);
    EXPECT_EQ(mem::liveBlocks(), start + 2);  // two tensors, one allocation each
    EXPECT_EQ(shareCountOf(owner), 2);
    MTensor_delete(ownerFirst ? owner : sharer);
    MTensor survivor = ownerFirst ? sharer : owner;
    EXPECT_EQ(mem::liveBlocks(), start + (ownerFirst ? 2 : 1)) << ownerFirst;
    EXPECT_EQ(shareCountOf(survivor), 1);
    for (mint i = 0; i < 4; ++i) EXPECT_EQ(elements<mreal>(survivor)[i], 1.5 + i);
    // The survivor may go on using the block: resize it in place and past
    // its room, then give it back.
    const mint two[1] = {2}, many[1] = {300};
    ASSERT_EQ(MTensor_allocateMemoryCommon(survivor, TALVEX_TYPE_REAL, 1, two, kChecked), 0);
    ASSERT_EQ(MTensor_allocateMemoryCommon(survivor, TALVEX_TYPE_REAL, 1, many, kChecked), 0);
    EXPECT_EQ(elements<mreal>(survivor)[1], 2.5);
    MTensor_freeMemory(survivor);
    MTensor_delete(survivor);
    EXPECT_EQ(mem::liveBlocks(), start) << ownerFirst;
  }
}

// The last sharer of a deleted tensor's block that gives its excess back
// lets the whole allocation go.
TEST(TensorOwnBlock, TrimmingTheBlockOfADeletedTensorFreesItsAllocation) {
  const long start = mem::liveBlocks();
  const mint hundred[1] = {100};
  MTensor owner = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, hundred, kChecked);
  fill(owner, 0.25);
  Owned sharer(MTensor_new());
  ASSERT_NE(MTensor_copy(sharer.get(), owner), nullptr);
  MTensor_delete(owner);
  EXPECT_EQ(mem::liveBlocks(), start + 2);
  const mint one[1] = {1};
  ASSERT_NE(MTensor_resetDimensions(sharer.get(), 1, one), nullptr);
  sharer->length = 1;
  MTensor_reallocateAndCopyData(sharer.get());
  EXPECT_EQ(mem::liveBlocks(), start + 1);  // the element moved into the sharer's own block
  EXPECT_EQ(capacityOf(sharer.get()), 8u);
  EXPECT_EQ(elements<mreal>(sharer.get())[0], 0.25);
}

// A tensor that needs fresh storage takes its own block when no tensor
// holds that one, so the allocator is not asked at all.
TEST(TensorOwnBlock, FreshStorageUsesTheOwnBlockWhenItIsFree) {
  Owned t(MTensor_new());  // room for any one scalar
  const long before = mem::liveBlocks();
  const mint two[1] = {2};
  {
    mem::FailAllocationAfter fault(0);
    ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_REAL, 1, two, kChecked), 0);
    EXPECT_EQ(mem::failedAllocations(), 0);
  }
  fill(t.get(), 7.0);
  // A sharer made unique copies into its own block; the original stays.
  Owned u(MTensor_new());
  ASSERT_NE(MTensor_copy(u.get(), t.get()), nullptr);
  ASSERT_EQ(MTensor_makeDataUniqueCommon(u.get(), kChecked), 0);
  EXPECT_NE(u->data, t->data);
  EXPECT_EQ(shareCountOf(t.get()), 1);
  EXPECT_EQ(shareCountOf(u.get()), 1);
  EXPECT_EQ(elements<mreal>(u.get())[1], 8.0);
  EXPECT_EQ(mem::liveBlocks(), before + 1);  // u itself
  // While u shares t's block, t's own block is taken: a fresh array for t
  // (a shared block is never written) comes from the allocator, and after
  // u lets go the own block serves t again.
  ASSERT_NE(MTensor_copy(u.get(), t.get()), nullptr);
  ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_REAL, 1, two, kChecked), 0);
  EXPECT_EQ(mem::liveBlocks(), before + 2);
  EXPECT_EQ(elements<mreal>(u.get())[0], 7.0);
  MTensor_freeMemory(u.get());
  MTensor_freeMemory(t.get());
  EXPECT_EQ(mem::liveBlocks(), before + 1);
  {
    mem::FailAllocationAfter fault(0);
    ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_INTEGER, 1, two, kChecked), 0);
    EXPECT_EQ(mem::failedAllocations(), 0);
  }
}

// Growing past the own block's room moves the array apart; shrinking back
// into it returns there. Leading contents survive both, and a switch to
// integers within the room allocates nothing.
TEST(TensorOwnBlock, ArrayMovesApartAndBackByTheCapacityRule) {
  const mint two[1] = {2}, hundred[1] = {100}, four[1] = {4};
  Owned t(MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, two, kChecked));
  fill(t.get(), 3.0);
  const long before = mem::liveBlocks();
  ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_REAL, 1, hundred, kChecked), 0);
  EXPECT_EQ(mem::liveBlocks(), before + 1);
  EXPECT_EQ(capacityOf(t.get()), 800u);
  EXPECT_EQ(elements<mreal>(t.get())[1], 4.0);
  ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_REAL, 1, two, kChecked), 0);
  EXPECT_EQ(mem::liveBlocks(), before);
  EXPECT_EQ(capacityOf(t.get()), 16u);
  EXPECT_EQ(elements<mreal>(t.get())[1], 4.0);
  ASSERT_EQ(MTensor_allocateMemoryCommon(t.get(), TALVEX_TYPE_INTEGER, 1, four, kChecked), 0);
  EXPECT_EQ(mem::liveBlocks(), before);
  EXPECT_EQ(capacityOf(t.get()), 16u);
}

// Exchanged contents keep working whichever tensor goes first.
TEST(TensorOwnBlock, SwappedContentsSurviveEitherDeletionOrder) {
  for (const bool firstA : {true, false}) {
    const long start = mem::liveBlocks();
    const mint three[1] = {3}, two[1] = {2};
    MTensor a = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, three, kChecked);
    MTensor b = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, two, kChecked);
    fill(a, 10.0);
    fill(b, 20.0);
    talvex::tensor::parts::swapContents(a, b);
    EXPECT_EQ(a->length, 2);
    EXPECT_EQ(elements<mreal>(a)[1], 21.0);
    EXPECT_EQ(elements<mreal>(b)[2], 12.0);
    MTensor_delete(firstA ? a : b);
    MTensor survivor = firstA ? b : a;
    EXPECT_EQ(elements<mreal>(survivor)[0], firstA ? 10.0 : 20.0);
    MTensor_delete(survivor);
    EXPECT_EQ(mem::liveBlocks(), start) << firstA;
  }
}

// Every element array is 16-byte aligned, inside a tensor's allocation, in
// a block of its own, or apart (also in the 32-bit process, whose records
// are smaller).
TEST(TensorOwnBlock, ElementArraysAreAligned) {
  auto aligned = [](MTensor t) {
    return (reinterpret_cast<std::uintptr_t>(t->data->elements) & 15u) == 0;
  };
  for (mint type : {TALVEX_TYPE_INTEGER, TALVEX_TYPE_REAL, TALVEX_TYPE_COMPLEX}) {
    for (mint n = 1; n <= 70; n += 3) {
      Owned made(MTensor_newAllocatedCommon(type, 1, &n, kChecked));
      EXPECT_TRUE(aligned(made.get())) << type << " " << n;
      Owned later(MTensor_new());
      ASSERT_EQ(MTensor_allocateMemoryCommon(later.get(), type, 1, &n, kChecked), 0);
      EXPECT_TRUE(aligned(later.get())) << type << " " << n;
      ASSERT_NE(MTensor_copy(later.get(), made.get()), nullptr);
      ASSERT_EQ(MTensor_makeDataUniqueCommon(later.get(), kChecked), 0);
      EXPECT_TRUE(aligned(later.get())) << type << " " << n;
    }
  }
}

}  // namespace
