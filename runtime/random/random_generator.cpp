// The generator record: generic construction and copying, and the two
// generic draws that turn a method's bits operation into integers and
// reals. The buffered front end (random_buffer.cpp) gives the same values
// from the same stream without a call per value.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "runtime/random/random.h"
#include "runtime/random/random_internal.hpp"
#include "runtime/support/abort_poll.hpp"
#include "runtime/support/alloc.hpp"
#include "runtime/support/slot_assert.hpp"

TALVEX_SLOT(RandomGeneratorOps, bits, 0);
TALVEX_SLOT(RandomGeneratorOps, wordFill, 1);
TALVEX_SLOT(RandomGeneratorOps, integers, 2);
TALVEX_SLOT(RandomGeneratorOps, reals, 3);
TALVEX_SLOT(RandomGeneratorOps, reserved4, 4);
TALVEX_SLOT(RandomGeneratorOps, reserved5, 5);
TALVEX_SLOT(RandomGeneratorOps, reserved6, 6);
// Slots 0 to 6 fill the table exactly, so adding a member or padding stops the build here.
static_assert(sizeof(RandomGeneratorOps) == 7 * sizeof(void *));
TALVEX_SLOT(RandomGenerator, tag, 0);
TALVEX_SLOT(RandomGenerator, ops, 1);
TALVEX_SLOT(RandomGenerator, seed, 2);
TALVEX_SLOT(RandomGenerator, state, 3);
static_assert(sizeof(RandomGenerator) == 4 * sizeof(void *));
TALVEX_SLOT(RandomGeneratorMethod, name, 0);
TALVEX_SLOT(RandomGeneratorMethod, id, 1);
TALVEX_SLOT(RandomGeneratorMethod, allocate, 2);
TALVEX_SLOT(RandomGeneratorMethod, clone, 3);
TALVEX_SLOT(RandomGeneratorMethod, free, 4);
TALVEX_SLOT(RandomGeneratorMethod, next, 5);
TALVEX_SLOT(RandomGeneratorMethod, reserved, 6);
TALVEX_SLOT(RandomGeneratorMethod, slotKey, 9);
TALVEX_SLOT(RandomBuffer, buffer, 0);
TALVEX_SLOT(RandomBuffer, fill, 1);
TALVEX_SLOT(RandomBuffer, inner, 2);

namespace talvex::rng {
namespace {

constexpr double kTwoTo32 = 4294967296.0;
// A real takes 32 high bits and these 20 low ones, 52 in all, the width of a double's stored
// fraction.
constexpr int kLowFractionBits = 20;
constexpr double kTwoTo20 = 1048576.0;

}  // namespace
}  // namespace talvex::rng

using namespace talvex;

// The table starts zeroed and bits stays null, so both generic draws answer
// RANDOM_ERR_NO_OPERATION until a method installs its own bits operation.
extern "C" RandomGenerator *RandomGenerator_newGeneric(void) noexcept {
  auto *g = static_cast<RandomGenerator *>(mem::allocate(sizeof(RandomGenerator)));
  auto *ops = static_cast<RandomGeneratorOps *>(mem::allocateZeroed(sizeof(RandomGeneratorOps)));
  if (g == nullptr || ops == nullptr) {
    mem::release(g);
    mem::release(ops);
    return nullptr;
  }
  ops->integers = Generic_randomMIntegers;
  ops->reals = Generic_randomMReals;
  *g = RandomGenerator{nullptr, ops, nullptr, nullptr};
  return g;
}

// The copy gets its own operations table but carries over the seed pointer as it stands. Its state
// is null, so the source's stream position is not copied here.
extern "C" RandomGenerator *RandomGenerator_copyGeneric(const RandomGenerator *src) noexcept {
  if (src == nullptr) return nullptr;
  auto *g = static_cast<RandomGenerator *>(mem::allocate(sizeof(RandomGenerator)));
  auto *ops = static_cast<RandomGeneratorOps *>(mem::allocateZeroed(sizeof(RandomGeneratorOps)));
  if (g == nullptr || ops == nullptr) {
    mem::release(g);
    mem::release(ops);
    return nullptr;
  }
  if (src->ops != nullptr) {
    *ops = *src->ops;
    ops->reserved6 = nullptr;  // the last slot is never carried over
  }
  *g = RandomGenerator{nullptr, ops, src->seed, nullptr};
  return g;
}

// Frees only the table and the record; seed and state are left alone and can no longer be reached
// through g.
extern "C" void RandomGenerator_deleteGeneric(RandomGenerator *g) noexcept {
  if (g == nullptr) return;
  mem::release(g->ops);
  mem::release(g);
}

// Values equal those of one bits(L) call per output, in order: a whole
// 32-bit draw serves a group of 32 / L outputs, first output highest.
extern "C" mint Generic_randomMIntegers(mint *out, mint n, mint lo, mint hi,
                                        RandomGenerator *g) noexcept {
  if (g == nullptr || g->ops == nullptr || g->ops->bits == nullptr)
    return RANDOM_ERR_NO_OPERATION;
  if (n <= 0) return n == 0 ? TALVEX_OK : TALVEX_ERR_RANK;
  // A single-value range consumes no bits. It must return here: its bit length is 0, and 32 / L
  // below would divide by zero.
  if (lo == hi) {
    for (mint i = 0; i < n; ++i) out[i] = lo;
    return TALVEX_OK;
  }
  auto bits = g->ops->bits;
  // Unsigned subtraction keeps the full range from overflowing: -2^31 to 2^31 - 1 gives 2^32 - 1.
  const umint width = static_cast<umint>(hi) - static_cast<umint>(lo);
  const mint L = rng::rangeBitLength(width);
  const umint ulo = static_cast<umint>(lo);
  // Widths other than 2^L - 1 use rejection, which keeps the values uniform. For 1..6 the width is
  // 5 and L is 3, so draws of 6 and 7 are repeated. More than half of the patterns always fit.
  if (width != rng::kBitMask[L]) {
    for (mint i = 0; i < n; ++i) {
      umint c;
      do c = bits(L, g);
      while (c > width);
      out[i] = static_cast<mint>(ulo + c);
    }
    return TALVEX_OK;
  }
  const mint k = 32 / L;
  mint done = 0;
  // Grouping needs L to divide 32: L = 8 gives four outputs per word, while L = 5 would strand two
  // bits and so goes to the single-draw loop.
  if (k * L == 32) {
    const umint mask = rng::kBitMask[L];
    for (mint group = 0; group < n / k; ++group, done += k) {
      umint w = bits(32, g);
      // Fields come off the low end, so the group is filled backwards: 0x12345678 with L = 8
      // yields offsets 0x12, 0x34, 0x56, 0x78.
      for (mint j = k - 1; j >= 0; --j) {
        out[done + j] = static_cast<mint>(ulo + (w & mask));
        // Shifting a 32-bit word by 32 is undefined, hence the separate case for L = 32.
        w = L < 32 ? (w >> L) : 0u;
      }
    }
  }
  // Serves the n % k leftovers, or all n outputs when L does not divide 32.
  for (; done < n; ++done) out[done] = static_cast<mint>(ulo + bits(L, g));
  return TALVEX_OK;
}

// x = 2^20 (2^32 + h) + m lies in [2^52, 2^53): its low 52 bits are the
// next 52 bits of the stream, so base + d 2^-53 x = lo + (hi - lo) f.
extern "C" mint Generic_randomMReals(mreal *out, mint n, mreal lo, mreal hi,
                                     RandomGenerator *g) noexcept {
  if (g == nullptr || g->ops == nullptr || g->ops->bits == nullptr)
    return RANDOM_ERR_NO_OPERATION;
  const mreal d = 2.0 * (hi - lo);
  // This is 2 lo - hi. For 2..5, d is 6 and base is -1; a fraction of 0.5 makes 2^-53 x equal
  // 0.75, giving -1 + 4.5 = 3.5.
  const mreal base = hi - d;
  // Tested before n, so an infinite, NaN or overflowing range is refused even when no values are
  // wanted.
  if (!std::isfinite(d) || !std::isfinite(base)) return RANDOM_ERR_RANGE;
  if (n <= 0) return n == 0 ? TALVEX_OK : TALVEX_ERR_RANK;
  const mreal scale = std::ldexp(d, -53);
  auto bits = g->ops->bits;
  for (mint i = 0; i < n; ++i) {
    // Two statements fix the order of the draws, high bits first; within one expression the order
    // of the calls would be unspecified and the stream could be read differently.
    const umint h = bits(32, g);
    const umint m = bits(rng::kLowFractionBits, g);
    const mreal x = rng::kTwoTo20 * (rng::kTwoTo32 + static_cast<mreal>(h)) + static_cast<mreal>(m);
    // A stop leaves earlier outputs written, but this value's 52 bits are already consumed.
    if (support::abortRequested("RuntimeLibrary")) return RANDOM_ABORTED;
    out[i] = base + scale * x;
  }
  return TALVEX_OK;
}

// Copying yields null whatever the argument, so there is nothing for the matching delete to free.
extern "C" void *RandomDistributionFunctionArray_copy(void *) noexcept { return nullptr; }
extern "C" void RandomDistributionFunctionArray_delete(void *) noexcept {}
