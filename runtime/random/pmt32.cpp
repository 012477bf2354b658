// "ParallelMersenneTwister": a 32-bit twister over 17 state words (period
// 2^521 - 1) with 1024 selectable parameter sets, so parallel streams can
// use distinct generators. Behind the buffered front end: each refill
// advances the whole state twice and writes 2 x 17 tempered words, which
// equals the word-by-word order of the recurrence.
#include <atomic>
#include <cstring>

#include "runtime/random/pmt32_internal.hpp"
#include "runtime/random/random.h"
#include "runtime/support/alloc.hpp"
#include "runtime/support/isa.hpp"

using namespace talvex;

namespace talvex::rng {

// Parameter sets for word size 32, exponent 521, produced with the Dynamic
// Creator method; generated into the .inc by tools/gen_pmt32_table.py.
const Pmt32ParameterSet kPmt32Parameters[PMT32_PARAMETER_SETS] = {
#include "runtime/random/pmt32_params.inc"
};

}  // namespace talvex::rng

namespace {

constexpr umint kNN = 17;
constexpr umint kMM = 8;
constexpr mint kBufferWords = 2 * kNN;

std::atomic<mint> gNextIndex{0};

void seedOperation(RandomGenerator *inner, const umint *w, mint n) noexcept {
  umint *s = static_cast<PMT32 *>(inner->state)->state;
  const umint zero = 0;
  if (w == nullptr || n <= 0) {
    w = &zero;
    n = 1;
  }
  s[0] = 19650218u;
  for (umint i = 1; i < kNN; ++i) s[i] = 1812433253u * (s[i - 1] ^ (s[i - 1] >> 30)) + i;
  umint i = 1;
  mint j = 0;
  for (mint k = static_cast<mint>(kNN) > n ? static_cast<mint>(kNN) : n; k > 0; --k) {
    s[i] = (s[i] ^ ((s[i - 1] ^ (s[i - 1] >> 30)) * 1664525u)) + w[j] + static_cast<umint>(j);
    ++i;
    ++j;
    if (i >= kNN) {
      s[0] = s[kNN - 1];
      i = 1;
    }
    if (j >= n) j = 0;
  }
  for (umint k = kNN - 1; k > 0; --k) {
    s[i] = (s[i] ^ ((s[i - 1] ^ (s[i - 1] >> 30)) * 1566083941u)) - i;
    ++i;
    if (i >= kNN) {
      s[0] = s[kNN - 1];
      i = 1;
    }
  }
  s[0] = 0x80000000u;
}

[[gnu::always_inline]] inline void advanceBody(umint *s, umint aaa) noexcept {
  constexpr umint kUpper = 0xFF800000u, kLower = 0x007FFFFFu;
  auto step = [aaa](umint a, umint b, umint far) {
    const umint y = (a & kUpper) | (b & kLower);
    return far ^ (y >> 1) ^ ((0u - (y & 1u)) & aaa);
  };
  umint k = 0;
  for (; k < kNN - kMM; ++k) s[k] = step(s[k], s[k + 1], s[k + kMM]);
  for (; k < kNN - 1; ++k) s[k] = step(s[k], s[k + 1], s[k + kMM - kNN]);
  s[kNN - 1] = step(s[kNN - 1], s[0], s[kMM - 1]);
}

// Two state regenerations, each followed by its tempered block of words.
// Dispatched by instruction set (isa.hpp); integer operations only, so
// every variant gives the same words.
[[gnu::always_inline]] inline void twoBlocksBody(const PMT32 *p, umint *__restrict out) noexcept {
  umint *__restrict s = p->state;
  for (int block = 0; block < 2; ++block, out += kNN) {
    advanceBody(s, p->aaa);
    for (umint k = 0; k < kNN; ++k) {
      umint x = s[k];
      x ^= x >> p->shift0;
      x ^= (x << p->shiftB) & p->maskB;
      x ^= (x << p->shiftC) & p->maskC;
      x ^= x >> p->shift1;
      out[k] = x;
    }
  }
}
TALVEX_ISA_VARIANTS(void, twoBlocks, (const PMT32 *p, umint *__restrict out), (p, out))

mint fillOperation(umint *words, mint *size, mint *bitCount, RandomGenerator *inner) noexcept {
  isa::pick(twoBlocksVariants)(static_cast<PMT32 *>(inner->state), words);
  *size = kBufferWords;
  *bitCount = 32;
  return 0;
}

// An inner generator around a copy of the record template with its own
// state words (zero-filled, or copied from the template's).
RandomGenerator *newInner(const PMT32 &from, bool copyState) noexcept {
  RandomGenerator *inner = RandomGenerator_newGeneric();
  auto *rec = static_cast<PMT32 *>(mem::allocate(sizeof(PMT32)));
  // Zero-filled, so a generator drawn from before seeding reads defined words.
  auto *state = static_cast<umint *>(mem::allocateZeroed(sizeof(umint) * kNN));
  if (inner == nullptr || rec == nullptr || state == nullptr) {
    RandomGenerator_deleteGeneric(inner);
    mem::release(rec);
    mem::release(state);
    return nullptr;
  }
  *rec = from;
  if (copyState && from.state != nullptr) std::memcpy(state, from.state, sizeof(umint) * kNN);
  rec->state = state;
  inner->seed = seedOperation;
  inner->state = rec;
  return inner;
}

void freeInner(RandomGenerator *inner) noexcept {
  if (inner == nullptr) return;
  if (auto *rec = static_cast<PMT32 *>(inner->state)) {
    mem::release(rec->state);
    mem::release(rec);
  }
  RandomGenerator_deleteGeneric(inner);
}

RandomGenerator *attach(RandomGenerator *outer, RandomGenerator *inner) noexcept {
  if (outer == nullptr || inner == nullptr) {
    RandomBuffer_delete(outer);
    freeInner(inner);
    return nullptr;
  }
  static_cast<RandomBuffer *>(outer->state)->inner = inner;
  return outer;
}

}  // namespace

namespace talvex::rng {

void pmt32Advance(umint *s, umint aaa) noexcept { advanceBody(s, aaa); }

PMT32 pmt32Template(mint id) noexcept {
  const Pmt32ParameterSet &row = kPmt32Parameters[id];
  return PMT32{row.aaa,    kMM,  kNN, 23,   32, 0xFFFFFFFFu, 0xFF800000u, 0x007FFFFFu,
               12,         18,   7,   15,   row.maskB,  row.maskC,   nullptr};
}

}  // namespace talvex::rng

extern "C" mint PMT32_checkParameters(mint id) noexcept {
  return static_cast<umint>(id) < PMT32_PARAMETER_SETS ? 1 : 0;
}

extern "C" mint PMT32_getNextIndex(void) noexcept {
  mint seen = gNextIndex.load(std::memory_order_relaxed);
  while (!gNextIndex.compare_exchange_weak(seen, seen + 1 >= PMT32_PARAMETER_SETS ? 0 : seen + 1,
                                           std::memory_order_relaxed)) {
  }
  return seen;
}

extern "C" RandomGenerator *PMT32_alloc(void *params) noexcept {
  const mint id = params == nullptr ? 0 : *static_cast<const mint *>(params);
  if (!PMT32_checkParameters(id)) return nullptr;
  return attach(RandomBuffer_new(fillOperation, kBufferWords),
                newInner(rng::pmt32Template(id), false));
}

extern "C" RandomGenerator *PMT32_clone(RandomGenerator *src) noexcept {
  if (src == nullptr || src->state == nullptr) return nullptr;
  const RandomGenerator *srcInner = static_cast<RandomBuffer *>(src->state)->inner;
  if (srcInner == nullptr || srcInner->state == nullptr) return nullptr;
  const PMT32 &from = *static_cast<const PMT32 *>(srcInner->state);
  return attach(RandomBuffer_copy(src), newInner(from, true));
}

extern "C" void PMT32_free(RandomGenerator *g) noexcept {
  if (g == nullptr) return;
  if (auto *rb = static_cast<RandomBuffer *>(g->state)) {
    freeInner(rb->inner);
    rb->inner = nullptr;
  }
  RandomBuffer_delete(g);
}
