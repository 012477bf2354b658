// Rank-zero tensors: fresh ones, and the per-thread shared sets.
#include <cstring>
#include <thread>

#include "runtime/tensor/tensor_startup.hpp"
#include "tests/support/harness.hpp"
#include "tests/support/tensor_core.hpp"

namespace {

namespace mem = talvex::mem;
using namespace talvex::testing;

// The loader takes the address of the value, so one function serves integers, reals and complex
// numbers, with the type code saying how to read it. Type codes 0 and 5 are refused with null.
TEST(RankZero, NewHoldsACopyOfTheValue) {
  const mint i = -17;
  const mreal d = 2.75;
  const mcomplex c{1.5, -4.0};
  Owned ti(LoadNewRankZeroMTensor(&i, TALVEX_TYPE_INTEGER));
  Owned td(LoadNewRankZeroMTensor(&d, TALVEX_TYPE_REAL));
  Owned tc(LoadNewRankZeroMTensor(&c, TALVEX_TYPE_COMPLEX));
  ASSERT_NE(ti.get(), nullptr);
  ASSERT_NE(td.get(), nullptr);
  ASSERT_NE(tc.get(), nullptr);
  EXPECT_EQ(elements<mint>(ti.get())[0], -17);
  EXPECT_EQ(elements<mreal>(td.get())[0], 2.75);
  EXPECT_EQ(elements<mcomplex>(tc.get())[0].re, 1.5);
  EXPECT_EQ(elements<mcomplex>(tc.get())[0].im, -4.0);
  for (MTensor t : {ti.get(), td.get(), tc.get()}) {
    EXPECT_EQ(t->length, 1);
    EXPECT_EQ(rankOf(t), 0);
    EXPECT_EQ(t->properties->dimensions, nullptr);
    // Capacity is counted in bytes, not elements, so a single complex needs 16 and a single real
    // 8.
    EXPECT_EQ(capacityOf(t), static_cast<umint>(MTensor_typeSizeTable[typeOf(t)]));
  }
  // A null value still yields a one-element tensor. Only its length is checked, as the test makes
  // no claim about the element.
  Owned blank(LoadNewRankZeroMTensor(nullptr, TALVEX_TYPE_REAL));
  ASSERT_NE(blank.get(), nullptr);
  EXPECT_EQ(blank->length, 1);
  EXPECT_EQ(LoadNewRankZeroMTensor(&i, 0), nullptr);
  EXPECT_EQ(LoadNewRankZeroMTensor(&i, 5), nullptr);
}

TEST(RankZero, NewFailsCleanlyAtEachAllocation) {
  const mreal d = 1.0;
  EXPECT_EQ(walkNew<MTensorRecord>([&] { return LoadNewRankZeroMTensor(&d, TALVEX_TYPE_REAL); },
                                   MTensor_delete),
            1);  // record, properties, block and its element in one
}

// The slot's address is what must stay stable: repeated requests for one type and index on a
// thread return the same pointer, while a different type or another thread gives a different one.
TEST(RankZero, SharedSlotIsStablePerThreadAndDistinctAcrossThreads) {
  const mint seven = 7;
  MTensor *slot = LoadSharedRankZeroMTensor(&seven, TALVEX_TYPE_INTEGER, 1);
  ASSERT_NE(slot, nullptr);
  ASSERT_NE(*slot, nullptr);
  EXPECT_EQ(elements<mint>(*slot)[0], 7);
  EXPECT_EQ(LoadSharedRankZeroMTensor(nullptr, TALVEX_TYPE_INTEGER, 1), slot);
  EXPECT_EQ(elements<mint>(*slot)[0], 7);  // a null value leaves the element
  const mreal half = 0.5;
  MTensor *realSlot = LoadSharedRankZeroMTensor(&half, TALVEX_TYPE_REAL, 1);
  ASSERT_NE(realSlot, nullptr);
  EXPECT_NE(realSlot, slot);
  EXPECT_EQ(typeOf(*realSlot), TALVEX_TYPE_REAL);
  EXPECT_EQ(elements<mreal>(*realSlot)[0], 0.5);

  // Nine distinct tensors of the right types.
  MTensor seen[9];
  for (mint type = 2; type <= 4; ++type)
    for (mint index = 0; index < 3; ++index) {
      MTensor *s = LoadSharedRankZeroMTensor(nullptr, type, index);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(typeOf(*s), type);
      EXPECT_EQ((*s)->length, 1);
      // Type codes 2 to 4 and indices 0 to 2 map onto 0 to 8, for example type 3 with index 1
      // lands in (3 - 2) * 3 + 1 = 4.
      seen[(type - 2) * 3 + index] = *s;
    }
  for (int a = 0; a < 9; ++a)
    for (int b = a + 1; b < 9; ++b) EXPECT_NE(seen[a], seen[b]);

  MTensor *other = nullptr;
  MTensor otherTensor = nullptr;
  mint otherValue = 0;
  // The element is read inside the worker, so after the join the main thread compares addresses
  // only and does not depend on the worker's tensors outliving their thread.
  std::thread worker([&] {
    const mint eleven = 11;
    other = LoadSharedRankZeroMTensor(&eleven, TALVEX_TYPE_INTEGER, 1);
    if (other != nullptr) {
      otherTensor = *other;
      otherValue = elements<mint>(*other)[0];
      EXPECT_EQ(LoadSharedRankZeroMTensor(nullptr, TALVEX_TYPE_INTEGER, 1), other);
    }
  });
  worker.join();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, slot);
  EXPECT_NE(otherTensor, *slot);
  EXPECT_EQ(otherValue, 11);
  EXPECT_EQ(elements<mint>(*slot)[0], 7);  // the other thread wrote its own
}

TEST(RankZero, StartUpAgainKeepsTheSlotKeyAndTheEmptyBlock) {
  // The slot and the empty block are fetched before start-up is repeated, so that there are
  // earlier addresses to compare with.
  MTensor *slot = LoadSharedRankZeroMTensor(nullptr, TALVEX_TYPE_REAL, 0);
  ASSERT_NE(slot, nullptr);
  DataBlock *empty = talvex::tensor::emptyDataBlock();
  EXPECT_EQ(talvex::tensor::tensorCoreInitialize(1), 0);
  EXPECT_EQ(talvex::tensor::tensorCoreInitialize(2), 0);
  EXPECT_EQ(LoadSharedRankZeroMTensor(nullptr, TALVEX_TYPE_REAL, 0), slot);
  EXPECT_EQ(talvex::tensor::emptyDataBlock(), empty);
  EXPECT_EQ(empty->shareCount, 1);
  EXPECT_EQ(empty->capacity, 0u);
  EXPECT_EQ(empty->elements, nullptr);
}

// A host may put another tensor into a slot. A value is loaded only into a
// rank-zero tensor of the slot's type; into anything else (no room, or read
// as another type) it is refused with null and nothing is written.
TEST(RankZero, SharedLoadRefusesASlotThatHoldsNoScalarOfItsType) {
  MTensor *slot = LoadSharedRankZeroMTensor(nullptr, TALVEX_TYPE_INTEGER, 2);
  ASSERT_NE(slot, nullptr);
  // The slot's own tensor is kept so it can be put back. The slot belongs to the whole thread, and
  // later users of it would otherwise meet a replacement.
  MTensor original = *slot;
  const mint vectorDims[1] = {1};
  MTensor empty = MTensor_new();
  MTensor realScalar = LoadNewRankZeroMTensor(nullptr, TALVEX_TYPE_REAL);
  // This has the right type and room for one element, so only its rank of 1 can cause the refusal.
  MTensor vector = MTensor_newAllocatedCommon(TALVEX_TYPE_INTEGER, 1, vectorDims, 0);
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(realScalar, nullptr);
  ASSERT_NE(vector, nullptr);
  elements<mreal>(realScalar)[0] = 0.25;
  elements<mint>(vector)[0] = 5;
  const mint value = 99;
  for (MTensor replacement : {MTensor{nullptr}, empty, realScalar, vector}) {
    *slot = replacement;
    EXPECT_EQ(LoadSharedRankZeroMTensor(&value, TALVEX_TYPE_INTEGER, 2), nullptr);
    // Without a value to load, the lookup succeeds whatever the slot holds.
    EXPECT_EQ(LoadSharedRankZeroMTensor(nullptr, TALVEX_TYPE_INTEGER, 2), slot);
    EXPECT_EQ(*slot, replacement);
  }
  EXPECT_EQ(elements<mreal>(realScalar)[0], 0.25);
  EXPECT_EQ(elements<mint>(vector)[0], 5);
  EXPECT_EQ(empty->data, nullptr);
  *slot = original;
  // Once the original is back, the same request succeeds and writes 99, so earlier refusals leave
  // no lasting mark on the slot.
  EXPECT_EQ(LoadSharedRankZeroMTensor(&value, TALVEX_TYPE_INTEGER, 2), slot);
  EXPECT_EQ(elements<mint>(original)[0], 99);
  // Deleting waits until the slot no longer points at any replacement.
  MTensor_delete(empty);
  MTensor_delete(realScalar);
  MTensor_delete(vector);
}

TEST(RankZero, SharedRefusesBadArguments) {
  // Code 1 is refused although its entry in the size table is 4, so a nonzero size is not enough.
  EXPECT_EQ(LoadSharedRankZeroMTensor(nullptr, 1, 0), nullptr);
  EXPECT_EQ(LoadSharedRankZeroMTensor(nullptr, 5, 0), nullptr);
  EXPECT_EQ(LoadSharedRankZeroMTensor(nullptr, TALVEX_TYPE_REAL, 3), nullptr);
  EXPECT_EQ(LoadSharedRankZeroMTensor(nullptr, TALVEX_TYPE_REAL, -1), nullptr);
}

// A thread whose set cannot be created gets null, leaks nothing, and
// succeeds on a later request.
TEST(RankZero, SharedSetCreationFailsCleanlyAtEachAllocation) {
  int needed = -1;
  for (int k = 0; k < 60 && needed < 0; ++k) {
    // Each attempt needs a fresh thread, because a thread that already has its set would not
    // allocate one again.
    std::thread worker([&] {
      const long before = mem::liveBlocks();
      MTensor *slot;
      {
        // The fault lives only in this inner block, so the retry below runs with allocation
        // working again.
        mem::FailAllocationAfter fault(k);
        slot = LoadSharedRankZeroMTensor(nullptr, TALVEX_TYPE_COMPLEX, 2);
      }
      if (slot != nullptr) {
        needed = k;
        return;
      }
      // Blocks are counted before the retry, which creates a set and would raise the number.
      EXPECT_EQ(mem::liveBlocks(), before) << k;
      EXPECT_NE(LoadSharedRankZeroMTensor(nullptr, TALVEX_TYPE_COMPLEX, 2), nullptr);
    });
    worker.join();
  }
  // With k = 0 the set record fails, with k = 9 the last tensor fails, and k = 10 is the first
  // value that lets all ten allocations through.
  EXPECT_EQ(needed, 1 + 9);  // the set record, then nine tensors of one block each
}

}  // namespace
