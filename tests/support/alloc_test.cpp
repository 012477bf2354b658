// The aligned allocator and its failure countdown.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/support/alloc.hpp"
#include "runtime/support/alloc_testing.hpp"

namespace {

namespace mem = talvex::mem;

bool aligned16(const void *p) { return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0; }

// Growth and shrinking keep the alignment and the leading contents, on the
// path glibc takes and on the one for a C library whose malloc is not
// trusted to align.
void growAndShrink() {
  auto *p = static_cast<unsigned char *>(mem::allocate(1));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(aligned16(p));
  p[0] = 7;
  std::size_t held = 1;
  for (std::size_t bytes : {24u, 100u, 4096u, 1u << 20, 40u, 3u}) {
    for (std::size_t i = 1; i < held && i < 24; ++i) p[i] = static_cast<unsigned char>(i);
    p = static_cast<unsigned char *>(mem::reallocate(p, held, bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned16(p));
    EXPECT_EQ(p[0], 7);  // leading contents survive
    for (std::size_t i = 1; i < held && i < 24 && i < bytes; ++i) EXPECT_EQ(p[i], i);
    held = bytes;
  }
  mem::release(p);
}

TEST(Allocator, SixteenByteAlignedThroughGrowth) {
  growAndShrink();
  {
    mem::DistrustPlatformAlignment untrusted;
    growAndShrink();
  }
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

// A reallocation that cannot get an aligned block answers null and leaves
// the old block as it was, on both paths: never a misaligned block.
TEST(Allocator, FailedReallocationKeepsTheOldBlock) {
  for (bool untrusted : {false, true}) {
    if (untrusted) mem::distrustPlatformAlignment(true);
    auto *p = static_cast<unsigned char *>(mem::allocate(16));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i) p[i] = static_cast<unsigned char>(40 + i);
    const long live = mem::liveBlocks();
    {
      mem::FailAllocationAfter fault(0);
      EXPECT_EQ(mem::reallocate(p, 16, 1u << 16), nullptr);
      EXPECT_EQ(mem::failedAllocations(), 1);
    }
    EXPECT_EQ(mem::liveBlocks(), live);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 40 + i);
    p = static_cast<unsigned char *>(mem::reallocate(p, 16, 32));  // still usable
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned16(p));
    EXPECT_EQ(p[15], 55);
    mem::release(p);
    mem::distrustPlatformAlignment(false);
  }
}

// The flags of the mapping that holds an address, from /proc/self/smaps;
// empty when the file cannot be read or no mapping holds it.
std::string mappingFlags(std::uintptr_t address) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long long lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &lo, &hi) == 2 && line.find(' ') > line.find('-')) {
      inside = lo <= address && address < hi;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.substr(8) + " ";
    }
  }
  return {};
}

TEST(Allocator, LargeBlocksAreAdvisedForHugePages) {
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
    GTEST_SKIP() << "no transparent huge pages on this kernel";
  for (bool zeroed : {false, true}) {
    const std::size_t bytes = mem::kHugePageAdviceBytes * 2;
    void *p = zeroed ? mem::allocateZeroed(bytes) : mem::allocate(bytes);
    ASSERT_NE(p, nullptr);
    // A page that lies wholly inside the block.
    const auto inner = (reinterpret_cast<std::uintptr_t>(p) + 8191) & ~std::uintptr_t{4095};
    const std::string flags = mappingFlags(inner);
    if (flags.empty()) {
      mem::release(p);
      GTEST_SKIP() << "/proc/self/smaps unreadable";
    }
    EXPECT_NE(flags.find(" hg "), std::string::npos) << flags;
    static_cast<unsigned char *>(p)[bytes - 1] = 1;  // the whole block is usable
    mem::release(p);
  }
  // Growth past the threshold advises the moved or extended block too.
  void *q = mem::allocate(64);
  ASSERT_NE(q, nullptr);
  q = mem::reallocate(q, 64, mem::kHugePageAdviceBytes * 2);
  ASSERT_NE(q, nullptr);
  const auto inner = (reinterpret_cast<std::uintptr_t>(q) + 8191) & ~std::uintptr_t{4095};
  EXPECT_NE(mappingFlags(inner).find(" hg "), std::string::npos);
  mem::release(q);
}

}  // namespace
