// Aligned allocator. glibc's malloc aligns to 16 bytes on both the 64-bit
// and the 32-bit target, so there malloc and realloc are used as they are.
// With another C library nothing is taken on trust: a block malloc answers
// is checked (and replaced by an aligned one), and a reallocation moves the
// contents into a fresh aligned block by hand. realloc cannot be used there:
// once it has moved a block to a misaligned address the old block is gone,
// so a failed realignment could neither keep the promise nor leave the old
// block intact.
//
// This file is compiled twice. The libraries users link get the plain
// allocator: no counter, no hook, nothing but malloc and the alignment test
// on the allocation path. The test library (TALVEX_ALLOC_TESTING, see
// CMakeLists.txt) adds the failure countdown and the live-block count of
// alloc_testing.hpp; every test program of every build links that one, so
// tests in the release build fail allocations exactly as in the others.
//
// Large blocks are advised for transparent huge pages. Element arrays of
// millions of entries are swept end to end by the kernels; with 4 KiB pages
// those sweeps miss the TLB every few hundred elements, which costs a third
// of the speed of a streaming loop at sizes that fit in the last-level cache.
#include "runtime/support/alloc.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if TALVEX_ALLOC_TESTING
#include <atomic>

#include "runtime/support/alloc_testing.hpp"
#endif

namespace talvex::support::mem {
namespace {

#if defined(__GLIBC__)
constexpr bool kPlatformAligns = alignof(std::max_align_t) >= kAlignment;
#else
constexpr bool kPlatformAligns = false;
#endif

#if TALVEX_ALLOC_TESTING
// -1: countdown off.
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
inline void countAllocated() noexcept { gLive.fetch_add(1, std::memory_order_relaxed); }
inline void countReleased() noexcept { gLive.fetch_sub(1, std::memory_order_relaxed); }
// Tests take the path of a C library whose alignment is not trusted.
std::atomic<bool> gDistrust{false};
inline bool trustPlatform() noexcept {
  return kPlatformAligns && !gDistrust.load(std::memory_order_relaxed);
}
#else
constexpr bool trustPlatform() noexcept { return kPlatformAligns; }
constexpr bool countdownFires() noexcept { return false; }
inline void countAllocated() noexcept {}
inline void countReleased() noexcept {}
#endif

inline bool aligned(const void *p) noexcept {
  return (reinterpret_cast<std::uintptr_t>(p) & (kAlignment - 1)) == 0;
}

// Only the whole pages inside the block are advised, so neighbouring heap
// data is never touched; the advice is a hint, and a kernel without huge
// page support simply refuses it.
inline void adviseHugePages(void *p, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes < kHugePageAdviceBytes) return;
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (at + page - 1) & ~(page - 1);
  const std::uintptr_t end = (at + bytes) & ~(page - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace

void *allocate(std::size_t bytes) noexcept {
  if (countdownFires()) return nullptr;
  void *p = std::malloc(bytes == 0 ? 1 : bytes);
  if (!trustPlatform() && p != nullptr && !aligned(p)) {
    std::free(p);
    p = std::aligned_alloc(kAlignment, (bytes + kAlignment - 1) & ~(kAlignment - 1));
  }
  if (p == nullptr) return nullptr;
  countAllocated();
  adviseHugePages(p, bytes);
  return p;
}

void *allocateZeroed(std::size_t bytes) noexcept {
  void *p = allocate(bytes);
  if (p != nullptr) std::memset(p, 0, bytes);
  return p;
}

void *reallocate(void *block, std::size_t oldBytes, std::size_t bytes) noexcept {
  if (block == nullptr) return allocate(bytes);
  if (trustPlatform()) {
    if (countdownFires()) return nullptr;
    void *p = std::realloc(block, bytes == 0 ? 1 : bytes);
    if (p != nullptr) adviseHugePages(p, bytes);
    return p;
  }
  void *p = allocate(bytes);
  if (p == nullptr) return nullptr;  // the old block stays as it was
  std::memcpy(p, block, oldBytes < bytes ? oldBytes : bytes);
  release(block);
  return p;
}

void release(void *block) noexcept {
  if (block == nullptr) return;
  countReleased();
  std::free(block);
}

#if TALVEX_ALLOC_TESTING
void failAllocationAfter(int n) noexcept {
  gFailed.store(0, std::memory_order_relaxed);
  gCountdown.store(n < 0 ? -1 : n, std::memory_order_relaxed);
}

int failedAllocations() noexcept { return gFailed.load(std::memory_order_relaxed); }

long liveBlocks() noexcept { return gLive.load(std::memory_order_relaxed); }

void distrustPlatformAlignment(bool on) noexcept { gDistrust.store(on, std::memory_order_relaxed); }
#endif

}  // namespace talvex::support::mem
