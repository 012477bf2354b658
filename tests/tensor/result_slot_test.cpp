// The result slot and scratch array of handlers and services: nothing
// reaches the caller's variable before the commit, the commit keeps a held
// record, and the scratch array refuses byte counts that wrap a size_t.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/support/alloc_testing.hpp"
#include "runtime/tensor/result_slot.hpp"

namespace {

using talvex::tensor::FailureCodes;
using talvex::tensor::ResultSlot;
using talvex::tensor::ScratchArray;

MTensor realVector(mint n, mreal fill) {
  MTensor t = MTensor_newAllocatedCommon(TALVEX_TYPE_REAL, 1, &n, TENSOR_MODE_CHECKED);
  for (mint i = 0; i < n; ++i) static_cast<mreal *>(t->data->elements)[i] = fill;
  return t;
}

TEST(ResultSlot, CommitHandsANewTensorToAnEmptyVariable) {
  const long before = talvex::mem::liveBlocks();
  MTensor variable = nullptr;
  {
    ResultSlot slot(&variable, talvex::tensor::kSharedCodes);
    const mint three = 3;
    ASSERT_EQ(slot.allocate(TALVEX_TYPE_INTEGER, 1, &three), 0);
    EXPECT_EQ(variable, nullptr);  // nothing reaches the caller before the commit
    MTensor built = slot.tensor();
    EXPECT_EQ(slot.commit(), 0);
    EXPECT_EQ(variable, built);
  }
  EXPECT_EQ(variable->length, 3);
  MTensor_delete(variable);
  EXPECT_EQ(talvex::mem::liveBlocks(), before);
}

TEST(ResultSlot, CommitKeepsTheHeldRecordAndReleasesItsOldContents) {
  MTensor held = realVector(2, 7.5);
  const long before = talvex::mem::liveBlocks();
  MTensor variable = held;
  {
    ResultSlot slot(&variable, talvex::tensor::kSharedCodes);
    const mint dims[2] = {2, 3};
    ASSERT_EQ(slot.allocate(TALVEX_TYPE_INTEGER, 2, dims), 0);
    EXPECT_EQ(held->properties->type, TALVEX_TYPE_REAL);
    slot.commit();
  }
  EXPECT_EQ(variable, held);
  EXPECT_EQ(held->properties->type, TALVEX_TYPE_INTEGER);
  EXPECT_EQ(held->length, 6);
  // The old contents are gone. The new ones live in the allocation of the
  // tensor the slot built them in, which stays for as long as a tensor
  // holds them, and goes with the last one.
  EXPECT_EQ(talvex::mem::liveBlocks(), before + 1);
  MTensor_delete(held);
  EXPECT_EQ(talvex::mem::liveBlocks(), before - 1);
}

TEST(ResultSlot, WithoutCommitTheVariableStaysAndNothingIsLeft) {
  MTensor held = realVector(2, 7.5);
  const long before = talvex::mem::liveBlocks();
  MTensor variable = held;
  {
    ResultSlot slot(&variable, talvex::tensor::kSharedCodes);
    const mint five = 5;
    ASSERT_EQ(slot.allocate(TALVEX_TYPE_COMPLEX, 1, &five), 0);
  }
  EXPECT_EQ(variable, held);
  EXPECT_EQ(held->length, 2);
  EXPECT_EQ(static_cast<mreal *>(held->data->elements)[1], 7.5);
  EXPECT_EQ(talvex::mem::liveBlocks(), before);
  MTensor_delete(held);
}

TEST(ResultSlot, TensorCoreFailuresAnswerTheCallersCodes) {
  const FailureCodes codes{31, 32, 33};
  MTensor variable = nullptr;
  ResultSlot slot(&variable, codes);
  const mint negative = -1;
  EXPECT_EQ(slot.allocate(TALVEX_TYPE_REAL, 1, &negative), 32);
  const mint dims[TENSOR_MAX_RANK + 1] = {};
  EXPECT_EQ(slot.allocate(TALVEX_TYPE_REAL, TENSOR_MAX_RANK + 1, dims), 33);
  {
    talvex::mem::FailAllocationAfter fault(0);
    const mint one = 1;
    EXPECT_EQ(slot.allocate(TALVEX_TYPE_REAL, 1, &one), 31);
  }
  EXPECT_EQ(slot.code(TALVEX_ERR_TYPE), TALVEX_ERR_TYPE);  // not a tensor-core code
  EXPECT_EQ(slot.code(TENSOR_ERR_SIZE), 31);
  EXPECT_EQ(variable, nullptr);
}

TEST(ResultSlot, ShareReshapesWithoutCopying) {
  MTensor source = realVector(6, 1.0);
  MTensor variable = nullptr;
  {
    ResultSlot slot(&variable, talvex::tensor::kSharedCodes);
    const mint dims[2] = {2, 3};
    ASSERT_EQ(slot.share(source, 2, dims), 0);
    slot.commit();
  }
  EXPECT_EQ(variable->data, source->data);
  EXPECT_EQ(variable->properties->rank, 2);
  EXPECT_EQ(source->properties->rank, 1);
  MTensor_delete(variable);
  MTensor_delete(source);
}

TEST(ScratchArray, RefusesByteCountsThatWrapASize) {
  const long before = talvex::mem::liveBlocks();
  ScratchArray<std::uint32_t> a;
  const std::uint64_t largest = SIZE_MAX / sizeof(std::uint32_t);
  EXPECT_TRUE(ScratchArray<std::uint32_t>::fits(largest));
  EXPECT_FALSE(ScratchArray<std::uint32_t>::fits(largest + 1));
  // In a 32-bit process 2^30 four-byte elements would wrap to 0 bytes.
  EXPECT_FALSE(a.reserve(largest + 1));
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(talvex::mem::liveBlocks(), before);
  ASSERT_TRUE(a.reserve(4));
  a[3] = 9;
  ASSERT_TRUE(a.reserveZeroed(2));  // the first block goes back
  EXPECT_EQ(a[1], 0u);
  EXPECT_EQ(talvex::mem::liveBlocks(), before + 1);
  {
    talvex::mem::FailAllocationAfter fault(0);
    EXPECT_FALSE(a.reserve(1));
  }
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(talvex::mem::liveBlocks(), before);
}

}  // namespace
