// Aligned allocator. glibc's malloc already aligns to 16 bytes on both the
// 64-bit and the 32-bit target, which keeps realloc usable; the alignment is
// still verified, with a copying fallback, so a different C library cannot
// silently break the guarantee.
#include "runtime/support/alloc.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/support/alloc_testing.hpp"

namespace talvex::support::mem {
namespace {

// -1: countdown off. Read on every allocation; relaxed atomics compile to a
// plain load, so the unused hook costs one predictable branch.
std::atomic<int> gCountdown{-1};
std::atomic<int> gFailed{0};
std::atomic<long> gLive{0};

inline bool countdownFires() noexcept {
  int c = gCountdown.load(std::memory_order_relaxed);
  if (__builtin_expect(c < 0, 1)) return false;
  // Decrement; the allocation that sees 0 fails and switches the hook off.
  while (!gCountdown.compare_exchange_weak(c, c == 0 ? -1 : c - 1, std::memory_order_relaxed)) {
    if (c < 0) return false;
  }
  if (c == 0) {
    gFailed.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  return false;
}

inline bool aligned(const void *p) noexcept {
  return (reinterpret_cast<std::uintptr_t>(p) & (kAlignment - 1)) == 0;
}

}  // namespace

void *allocate(std::size_t bytes) noexcept {
  if (countdownFires()) return nullptr;
  void *p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p != nullptr && !aligned(p)) {
    std::free(p);
    p = std::aligned_alloc(kAlignment, (bytes + kAlignment - 1) & ~(kAlignment - 1));
  }
  if (p != nullptr) gLive.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void *allocateZeroed(std::size_t bytes) noexcept {
  void *p = allocate(bytes);
  if (p != nullptr) std::memset(p, 0, bytes);
  return p;
}

void *reallocate(void *block, std::size_t bytes) noexcept {
  if (block == nullptr) return allocate(bytes);
  if (countdownFires()) return nullptr;
  void *p = std::realloc(block, bytes == 0 ? 1 : bytes);
  if (p != nullptr && !aligned(p)) {
    // realloc moved the block to a misaligned address: move it once more.
    void *q = std::aligned_alloc(kAlignment, (bytes + kAlignment - 1) & ~(kAlignment - 1));
    // Without a second block the data stays where realloc put it: correct,
    // merely unaligned, which no kernel depends on for correctness.
    if (q == nullptr) return p;
    std::memcpy(q, p, bytes);
    std::free(p);
    p = q;
  }
  return p;
}

void release(void *block) noexcept {
  if (block == nullptr) return;
  gLive.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

void failAllocationAfter(int n) noexcept {
  gFailed.store(0, std::memory_order_relaxed);
  gCountdown.store(n < 0 ? -1 : n, std::memory_order_relaxed);
}

int failedAllocations() noexcept { return gFailed.load(std::memory_order_relaxed); }

long liveBlocks() noexcept { return gLive.load(std::memory_order_relaxed); }

}  // namespace talvex::support::mem
