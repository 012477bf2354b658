// Test-only controls of the aligned allocator: a countdown that fails the
// N-th allocation from now, and a count of live blocks for leak checks.
// Defined only in the test library (talvexrtl_testing), which every test
// program links; the libraries users link have neither, so their allocation
// path carries no counter.
#pragma once

namespace talvex::support::mem {

// The allocation with index n (0 = the very next one) fails; later ones
// succeed again. A negative n switches the countdown off.
void failAllocationAfter(int n) noexcept;
// Number of allocations that the countdown has failed since the last call
// to failAllocationAfter.
int failedAllocations() noexcept;
// Blocks allocated and not yet released, process-wide.
long liveBlocks() noexcept;

// While on, the allocator takes the path it takes on a C library whose
// malloc is not trusted to align: every block checked, reallocation by a
// fresh block and a copy.
void distrustPlatformAlignment(bool on) noexcept;

// RAII form for tests: arms the countdown, disarms it on scope exit.
class FailAllocationAfter {
 public:
  explicit FailAllocationAfter(int n) noexcept { failAllocationAfter(n); }
  ~FailAllocationAfter() { failAllocationAfter(-1); }
  FailAllocationAfter(const FailAllocationAfter &) = delete;
  FailAllocationAfter &operator=(const FailAllocationAfter &) = delete;
};

class DistrustPlatformAlignment {
 public:
  DistrustPlatformAlignment() noexcept { distrustPlatformAlignment(true); }
  ~DistrustPlatformAlignment() { distrustPlatformAlignment(false); }
  DistrustPlatformAlignment(const DistrustPlatformAlignment &) = delete;
  DistrustPlatformAlignment &operator=(const DistrustPlatformAlignment &) = delete;
};

}  // namespace talvex::support::mem

// The short name the other folders use.
namespace talvex {
namespace mem = support::mem;
}
