// "MersenneTwister": MT19937-64 behind the buffered front end. The inner
// generator holds the 312-word state (through a one-pointer holder) and the
// seed operation; each refill regenerates the whole state and writes the 312
// tempered outputs as 624 words, high half first, so the bit stream is the
// sequence of 64-bit outputs, each read from its most significant bit down.
// The buffer keeps the position; the state has no index of its own.
#include <bit>
#include <cstdint>
#include <cstring>

#include "runtime/random/random.h"
#include "runtime/support/alloc.hpp"
#include "runtime/support/isa.hpp"

using namespace talvex;

namespace {

constexpr int kN = 312;
constexpr int kM = 156;
constexpr std::uint64_t kMatrix = 0xB5026F5AA96619E9ull;
constexpr std::uint64_t kUpper = 0xFFFFFFFF80000000ull;  // 33 bits
constexpr std::uint64_t kLower = 0x000000007FFFFFFFull;  // 31 bits
constexpr mint kBufferWords = 2 * kN;

struct StateHolder {
  std::uint64_t *words;  // kN words
};

inline std::uint64_t twist(std::uint64_t a, std::uint64_t b, std::uint64_t far) noexcept {
  const std::uint64_t x = (a & kUpper) | (b & kLower);
  // (0 - odd bit) & matrix is branch-free and equals the matrix for odd x.
  return far ^ (x >> 1) ^ ((std::uint64_t{0} - (x & 1u)) & kMatrix);
}

inline std::uint64_t temper(std::uint64_t x) noexcept {
  x ^= (x >> 29) & 0x5555555555555555ull;
  x ^= (x << 17) & 0x71D67FFFEDA60000ull;
  x ^= (x << 37) & 0xFFF7EEE000000000ull;
  x ^= x >> 43;
  return x;
}

void initBySeed(std::uint64_t *mt, std::uint64_t s) noexcept {
  mt[0] = s;
  for (int i = 1; i < kN; ++i)
    mt[i] = 6364136223846793005ull * (mt[i - 1] ^ (mt[i - 1] >> 62)) + static_cast<std::uint64_t>(i);
}

// key[k] = w[2k] + 2^32 w[2k+1]; an odd last word is a key value of its own
// with high half 0.
inline std::uint64_t keyValue(const umint *w, mint n, mint k) noexcept {
  const std::uint64_t low = w[2 * k];
  const std::uint64_t high = 2 * k + 1 < n ? w[2 * k + 1] : 0u;
  return low | (high << 32);
}

void seedOperation(RandomGenerator *inner, const umint *w, mint n) noexcept {
  auto *holder = static_cast<StateHolder *>(inner->state);
  std::uint64_t *mt = holder->words;
  const umint zero = 0;
  if (w == nullptr || n <= 0) {  // no words: the key {0}
    w = &zero;
    n = 1;
  }
  const mint keyLength = (n + 1) / 2;
  initBySeed(mt, 19650218ull);
  int i = 1;
  mint j = 0;
  for (mint k = kN > keyLength ? kN : keyLength; k > 0; --k) {
    mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 62)) * 3935559000370003845ull)) +
            keyValue(w, n, j) + static_cast<std::uint64_t>(j);
    ++i;
    ++j;
    if (i >= kN) {
      mt[0] = mt[kN - 1];
      i = 1;
    }
    if (j >= keyLength) j = 0;
  }
  for (int k = kN - 1; k > 0; --k) {
    mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 62)) * 2862933555777941757ull)) -
            static_cast<std::uint64_t>(i);
    ++i;
    if (i >= kN) {
      mt[0] = mt[kN - 1];
      i = 1;
    }
  }
  mt[0] = std::uint64_t{1} << 63;
}

// The state regeneration and the tempered output, in loops that vectorise:
// each twist reads words at least kM - 1 places away from the ones being
// written. Dispatched by instruction set (isa.hpp); integer operations
// only, so every variant gives the same words.
[[gnu::always_inline]] inline void regenerateBody(std::uint64_t *__restrict mt,
                                                  umint *__restrict words) noexcept {
  int i = 0;
  for (; i < kN - kM; ++i) mt[i] = twist(mt[i], mt[i + 1], mt[i + kM]);
  for (; i < kN - 1; ++i) mt[i] = twist(mt[i], mt[i + 1], mt[i + kM - kN]);
  mt[kN - 1] = twist(mt[kN - 1], mt[0], mt[kM - 1]);
  // Each output goes out as one 64-bit store with its halves exchanged:
  // in little-endian memory that puts the high half at the lower word
  // index, as the buffer wants.
  static_assert(std::endian::native == std::endian::little);
  for (int k = 0; k < kN; ++k) {
    const std::uint64_t y = temper(mt[k]);
    const std::uint64_t highFirst = (y << 32) | (y >> 32);
    std::memcpy(words + 2 * k, &highFirst, sizeof highFirst);
  }
}
TALVEX_ISA_VARIANTS(void, regenerate, (std::uint64_t *__restrict mt, umint *__restrict words),
                    (mt, words))

mint fillOperation(umint *words, mint *size, mint *bitCount, RandomGenerator *inner) noexcept {
  isa::pick(regenerateVariants)(static_cast<StateHolder *>(inner->state)->words, words);
  *size = kBufferWords;
  *bitCount = 32;
  return 0;
}

// An inner generator with a fresh (zero-filled, or copied) state.
RandomGenerator *newInner(const std::uint64_t *copyFrom) noexcept {
  RandomGenerator *inner = RandomGenerator_newGeneric();
  auto *holder = static_cast<StateHolder *>(mem::allocate(sizeof(StateHolder)));
  // Zero-filled, so a generator drawn from before seeding reads defined words.
  auto *words = static_cast<std::uint64_t *>(mem::allocateZeroed(sizeof(std::uint64_t) * kN));
  if (inner == nullptr || holder == nullptr || words == nullptr) {
    RandomGenerator_deleteGeneric(inner);
    mem::release(holder);
    mem::release(words);
    return nullptr;
  }
  if (copyFrom != nullptr) std::memcpy(words, copyFrom, sizeof(std::uint64_t) * kN);
  holder->words = words;
  inner->seed = seedOperation;
  inner->state = holder;
  return inner;
}

void freeInner(RandomGenerator *inner) noexcept {
  if (inner == nullptr) return;
  if (auto *holder = static_cast<StateHolder *>(inner->state)) {
    mem::release(holder->words);
    mem::release(holder);
  }
  RandomGenerator_deleteGeneric(inner);
}

}  // namespace

extern "C" RandomGenerator *MersenneTwister_alloc(void *) noexcept {
  RandomGenerator *g = RandomBuffer_new(fillOperation, kBufferWords);
  RandomGenerator *inner = newInner(nullptr);
  if (g == nullptr || inner == nullptr) {
    RandomBuffer_delete(g);
    freeInner(inner);
    return nullptr;
  }
  static_cast<RandomBuffer *>(g->state)->inner = inner;
  return g;
}

extern "C" RandomGenerator *MersenneTwister_clone(RandomGenerator *src) noexcept {
  if (src == nullptr || src->state == nullptr) return nullptr;
  const RandomGenerator *srcInner = static_cast<RandomBuffer *>(src->state)->inner;
  if (srcInner == nullptr) return nullptr;
  RandomGenerator *g = RandomBuffer_copy(src);
  RandomGenerator *inner = newInner(static_cast<StateHolder *>(srcInner->state)->words);
  if (g == nullptr || inner == nullptr) {
    RandomBuffer_delete(g);
    freeInner(inner);
    return nullptr;
  }
  static_cast<RandomBuffer *>(g->state)->inner = inner;
  return g;
}

extern "C" void MersenneTwister_free(RandomGenerator *g) noexcept {
  if (g == nullptr) return;
  if (auto *rb = static_cast<RandomBuffer *>(g->state)) {
    freeInner(rb->inner);
    rb->inner = nullptr;
  }
  RandomBuffer_delete(g);
}
