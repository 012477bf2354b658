// The aligned allocator and its failure countdown.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "runtime/support/alloc.hpp"
#include "runtime/support/alloc_testing.hpp"

namespace {

namespace mem = talvex::mem;

bool aligned16(const void *p) { return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0; }

TEST(Allocator, SixteenByteAlignedThroughGrowth) {
  void *p = mem::allocate(1);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(aligned16(p));
  std::memset(p, 7, 1);
  for (std::size_t bytes : {24u, 100u, 4096u, 1u << 20, 40u}) {
    p = mem::reallocate(p, bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned16(p));
    EXPECT_EQ(static_cast<unsigned char *>(p)[0], 7);  // leading contents survive
  }
  mem::release(p);
  void *z = mem::allocateZeroed(64);
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<unsigned char *>(z)[i], 0);
  mem::release(z);
  mem::release(nullptr);
}

TEST(Allocator, CountdownFailsExactlyTheNthAllocation) {
  const long before = mem::liveBlocks();
  {
    mem::FailAllocationAfter fault(2);
    void *a = mem::allocate(8);
    void *b = mem::allocateZeroed(8);
    void *c = mem::allocate(8);  // the third: fails
    void *d = mem::allocate(8);  // the countdown is spent
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(mem::failedAllocations(), 1);
    mem::release(a);
    mem::release(b);
    mem::release(d);
  }
  EXPECT_EQ(mem::liveBlocks(), before);
}

TEST(Allocator, FailedReallocationKeepsTheOldBlock) {
  auto *p = static_cast<unsigned char *>(mem::allocate(16));
  ASSERT_NE(p, nullptr);
  p[0] = 42;
  {
    mem::FailAllocationAfter fault(0);
    EXPECT_EQ(mem::reallocate(p, 1u << 16), nullptr);
  }
  EXPECT_EQ(p[0], 42);
  mem::release(p);
}

}  // namespace
