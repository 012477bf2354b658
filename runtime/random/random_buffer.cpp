// The buffered front end that every method shares: a block of words handed
// out as one bit stream, most significant bit of each word first, refills
// appended. Integers and reals read the stream inline through a cursor, and
// give exactly the values (and leave exactly the buffer state) of one bits
// call per value. Also the uniform draws on the thread's current generator
// and the multi-word rounding helper.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/random/random.h"
#include "runtime/random/random_internal.hpp"
#include "runtime/support/alloc.hpp"
#include "runtime/support/isa.hpp"

using namespace talvex;

namespace {

mint wordFillStub(umint *, mint, RandomGenerator *) noexcept { return RANDOM_ERR_NO_OPERATION; }

void bufferedSeed(RandomGenerator *g, const umint *words, mint count) noexcept {
  auto *rb = static_cast<RandomBuffer *>(g->state);
  if (rb == nullptr) return;
  if (rb->inner != nullptr && rb->inner->seed != nullptr) rb->inner->seed(rb->inner, words, count);
  if (rb->buffer != nullptr) BufferData_clear(rb->buffer);
}

// The buffer of a buffered generator, or null when it cannot draw.
RandomBuffer *drawable(RandomGenerator *g) noexcept {
  auto *rb = static_cast<RandomBuffer *>(g->state);
  if (rb == nullptr || rb->buffer == nullptr || rb->fill == nullptr || rb->buffer->capacity <= 0)
    return nullptr;
  return rb;
}

// [0.5, 1) with the given 52 fraction bits: sign 0, exponent field 0x3FE.
inline mreal halfOpenUnit(std::uint64_t fraction) noexcept {
  return std::bit_cast<mreal>((std::uint64_t{0x3FE} << 52) | fraction);
}

// The 64 stream bits from bit `at` on, first one most significant, from
// the three words they can span.
inline std::uint64_t windowAt(const umint *w, std::uint64_t at) noexcept {
  const std::size_t q = static_cast<std::size_t>(at >> 5);
  const unsigned s = static_cast<unsigned>(at & 31);
  const std::uint64_t high = (std::uint64_t{w[q]} << 32) | w[q + 1];
  const std::uint64_t low = std::uint64_t{w[q + 2]} << s;
  return (high << s) | (low >> 32);
}

// How many fields of `bits` bits, at most `want`, start in [at, end).
inline mint fieldsIn(std::uint64_t at, std::uint64_t end, mint bits, mint want) noexcept {
  if (at >= end || want <= 0) return 0;
  const std::uint64_t fit = (end - 1 - at) / static_cast<std::uint64_t>(bits) + 1;
  return fit < static_cast<std::uint64_t>(want) ? static_cast<mint>(fit) : want;
}

// The block loops below read fields straight from the words of a run
// (StreamCursor::run) and are dispatched by instruction set (isa.hpp).
// Integer operations and one multiply and one add per real, never
// contracted, so every variant gives the same values.

// Reals are read from a copy of their words in reverse order. The words
// are little-endian in memory and hold their stream bits most significant
// first, so the copy holds the stream's bytes exactly reversed, and the
// eight stream bytes from any byte on are one unaligned little-endian load
// that is already in stream order. Every pair of values (104 bits) starts
// 13 bytes after the previous pair, so the loop reads each value with one
// load and a shift fixed for the whole run: no index arithmetic per value.
static_assert(std::endian::native == std::endian::little,
              "the reversed copy and the word order of the buffer assume little-endian words");
constexpr mint kRealsChunk = 128;
constexpr mint kChunkWords = (31 + 52 * kRealsChunk) / 32 + 3;

inline std::uint64_t load8(const unsigned char *p) noexcept {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// m reals from the 52-bit fields at at, at + 52, ...: the real of [0.5, 1)
// with that fraction, mapped by base + d * v.
[[gnu::always_inline]] inline void realsRunBody(mreal *__restrict out, mint m,
                                                const umint *__restrict w, std::uint64_t at,
                                                mreal base, mreal d) noexcept {
  umint reversed[kChunkWords];
  std::uint64_t f[kRealsChunk];
  for (mint done = 0; done < m; done += kRealsChunk) {
    const mint n = m - done < kRealsChunk ? m - done : kRealsChunk;
    const std::uint64_t first = at + 52 * static_cast<std::uint64_t>(done);
    // Every value's eight bytes lie within the two words after the one it
    // starts in, which the run guarantees to be in the buffer.
    const umint *from = w + (first >> 5);
    const mint words =
        static_cast<mint>(((first & 31) + 52 * static_cast<std::uint64_t>(n - 1)) >> 5) + 3;
    for (mint q = 0; q < words; ++q) reversed[words - 1 - q] = from[q];
    // Stream byte t is byte 4 words - 1 - t of the copy; its eight bytes
    // from t on are the load at 4 words - 8 - t.
    const auto *end = reinterpret_cast<const unsigned char *>(reversed) + 4 * words - 8;
    const unsigned o0 = static_cast<unsigned>(first & 31), o1 = o0 + 52;
    const unsigned char *p0 = end - (o0 >> 3), *p1 = end - (o1 >> 3);
    const unsigned r0 = o0 & 7, r1 = o1 & 7;
    // The fractions first, then the conversion in a loop of its own, which
    // vectorises (the compiler finds the two fused not worth it).
    const mint pairs = n / 2;
#pragma GCC unroll 4
    for (mint i = 0; i < pairs; ++i) {
      f[2 * i] = (load8(p0 - 13 * i) << r0) >> 12;
      f[2 * i + 1] = (load8(p1 - 13 * i) << r1) >> 12;
    }
    if (n % 2 != 0) f[n - 1] = (load8(p0 - 13 * pairs) << r0) >> 12;
    mreal *to = out + done;
    for (mint j = 0; j < n; ++j) to[j] = base + d * halfOpenUnit(f[j]);
  }
}
TALVEX_ISA_VARIANTS(void, realsRun,
                    (mreal *__restrict out, mint m, const umint *__restrict w, std::uint64_t at,
                     mreal base, mreal d),
                    (out, m, w, at, base, d))

// Integers on lo..lo + width from the L-bit fields from *at on, while
// fields start before end and out[i..count) is not full. Each 64-bit
// window of the stream gives 64 / L fields by rotation and a mask. When the
// range size is 2^L every field is a value and goes straight to out.
// Otherwise a field above width is rejected, without a branch on it, so
// that ranges that reject often cost no mispredictions: every field is
// stored at the next free place of a local block and the place advances
// only past accepted ones; the accepted values are then copied out, so out
// never holds a rejected one. Answers the new i; *at is left past the last
// field read.
constexpr mint kIntegerChunk = 256;

template <bool kWhole>
[[gnu::always_inline]] inline mint integersRun(mint *__restrict out, mint i, mint count,
                                               const umint *__restrict w, std::uint64_t *at,
                                               std::uint64_t end, mint L, umint width,
                                               umint lo) noexcept {
  const mint perWindow = 64 / L;
  const int turn = static_cast<int>(L);
  const umint mask = rng::kBitMask[L];
  const std::uint64_t step = static_cast<std::uint64_t>(L);
  mint kept[kWhole ? 1 : kIntegerChunk];
  std::uint64_t o = *at;
  while (i < count && o < end) {
    // Fields to read in this pass: no more than the values still wanted,
    // and only those that start before end.
    const mint fields =
        fieldsIn(o, end, L, count - i < kIntegerChunk ? count - i : kIntegerChunk);
    mint *__restrict to = kWhole ? out + i : kept;
    std::ptrdiff_t got = 0;
    for (mint f = 0; f < fields;) {
      std::uint64_t x = windowAt(w, o);
      const mint take = fields - f < perWindow ? fields - f : perWindow;
#pragma GCC unroll 4
      for (mint t = 0; t < take; ++t) {
        // Turning the window by L brings the next field to the low end;
        // the bits that come round are never read (take <= 64 / L).
        x = std::rotl(x, turn);
        const umint v = static_cast<umint>(x) & mask;
        to[got] = static_cast<mint>(lo + v);
        got += kWhole || v <= width ? 1 : 0;
      }
      o += step * static_cast<std::uint64_t>(take);
      f += take;
    }
    if (!kWhole) std::memcpy(out + i, kept, sizeof(mint) * static_cast<std::size_t>(got));
    i += static_cast<mint>(got);
  }
  *at = o;
  return i;
}
#define TALVEX_INTEGERS_RUN_PARAMS                                                    \
  (mint *__restrict out, mint i, mint count, const umint *__restrict w, std::uint64_t *at, \
   std::uint64_t end, mint L, umint width, umint lo)
#define TALVEX_INTEGERS_RUN_ARGS (out, i, count, w, at, end, L, width, lo)
[[gnu::always_inline]] inline mint wholeRangeRunBody TALVEX_INTEGERS_RUN_PARAMS noexcept {
  return integersRun<true> TALVEX_INTEGERS_RUN_ARGS;
}
[[gnu::always_inline]] inline mint rejectionRunBody TALVEX_INTEGERS_RUN_PARAMS noexcept {
  return integersRun<false> TALVEX_INTEGERS_RUN_ARGS;
}
TALVEX_ISA_VARIANTS(mint, wholeRangeRun, TALVEX_INTEGERS_RUN_PARAMS, TALVEX_INTEGERS_RUN_ARGS)
TALVEX_ISA_VARIANTS(mint, rejectionRun, TALVEX_INTEGERS_RUN_PARAMS, TALVEX_INTEGERS_RUN_ARGS)
#undef TALVEX_INTEGERS_RUN_PARAMS
#undef TALVEX_INTEGERS_RUN_ARGS

// Draws of fewer values than this take them one at a time: setting up a run
// would cost more than it saves.
constexpr mint kShortDraw = 8;

}  // namespace

namespace talvex::rng {

umint bufferedBits(mint n, RandomGenerator *g) noexcept {
  RandomBuffer *rb = drawable(g);
  if (rb == nullptr || n < 1 || n > 32) return 0;
  StreamCursor c(rb);
  const umint r = c.take(n);
  c.sync();
  return r;
}

mint bufferedIntegers(mint *out, mint count, mint lo, mint hi, RandomGenerator *g) noexcept {
  if (count <= 0) return count == 0 ? TALVEX_OK : TALVEX_ERR_RANK;
  if (lo == hi) {
    for (mint i = 0; i < count; ++i) out[i] = lo;
    return TALVEX_OK;
  }
  RandomBuffer *rb = drawable(g);
  if (rb == nullptr) return RANDOM_ERR_NO_OPERATION;
  const umint width = static_cast<umint>(hi) - static_cast<umint>(lo);
  const mint L = rangeBitLength(width);
  const umint ulo = static_cast<umint>(lo);
  StreamCursor c(rb);
  // Fields are read straight from the words in runs; a field that starts
  // in the buffer's last two words, or past a refill, is taken through the
  // cursor, with its rejections. The values are those of one draw per
  // candidate. A failed refill stops the draw: the value it spoiled and
  // the later ones stay unwritten.
  const wholeRangeRunFn runOf = isa::pick(width == kBitMask[L] ? wholeRangeRunVariants
                                                              : rejectionRunVariants);
  for (mint i = 0; i < count;) {
    StreamCursor::Run r = c.run(2);
    if (count - i >= kShortDraw && r.at < r.end) {
      i = runOf(out, i, count, r.words, &r.at, r.end, L, width, ulo);
      c.settle(r.at);
    }
    if (i == count) break;
    umint v;
    do v = c.take(L);
    while (v > width);  // a failed refill yields zeros, so this ends
    if (c.failure() != 0) [[unlikely]] break;
    out[i++] = static_cast<mint>(ulo + v);
  }
  c.sync();
  return c.failure();
}

mint bufferedReals(mreal *out, mint count, mreal lo, mreal hi, RandomGenerator *g) noexcept {
  const mreal d = 2.0 * (hi - lo);
  const mreal base = hi - d;
  // The base can overflow while the doubled width does not (lo = -1.2e308,
  // hi = -0.4e308); every value would then be infinite, so this is refused
  // as the generic draw refuses it.
  if (!std::isfinite(d) || !std::isfinite(base)) return RANDOM_ERR_RANGE;
  if (count <= 0) return count == 0 ? TALVEX_OK : TALVEX_ERR_RANK;
  RandomBuffer *rb = drawable(g);
  if (rb == nullptr) return RANDOM_ERR_NO_OPERATION;
  StreamCursor c(rb);
  // Runs of values read and converted straight from the words, in a loop
  // that vectorises; the value that reaches into the buffer's last two
  // words or past a refill is taken through the cursor.
  const realsRunFn convert = isa::pick(realsRunVariants);
  for (mint i = 0; i < count;) {
    const StreamCursor::Run r = c.run(2);
    const mint m = count - i >= kShortDraw ? fieldsIn(r.at, r.end, 52, count - i) : 0;
    if (m > 0) {
      convert(out + i, m, r.words, r.at, base, d);
      i += m;
      c.settle(r.at + 52 * static_cast<std::uint64_t>(m));
      if (i == count) break;
    }
    const std::uint64_t one = c.take52();
    if (c.failure() != 0) [[unlikely]] break;
    out[i++] = base + d * halfOpenUnit(one);
  }
  c.sync();
  return c.failure();
}

}  // namespace talvex::rng

// ---- BufferData ----

extern "C" BufferData *BufferData_new(mint n) noexcept {
  // In a 32-bit process a large n would wrap the byte size.
  if (n < 0 || static_cast<std::size_t>(n) > SIZE_MAX / sizeof(umint)) return nullptr;
  auto *b = static_cast<BufferData *>(mem::allocate(sizeof(BufferData)));
  // Zero-filled: a copy of a buffer that was never filled copies defined words.
  auto *words =
      static_cast<umint *>(mem::allocateZeroed(sizeof(umint) * static_cast<std::size_t>(n)));
  if (b == nullptr || words == nullptr) {
    mem::release(b);
    mem::release(words);
    return nullptr;
  }
  *b = BufferData{words, n, n, 0, n};
  return b;
}

extern "C" BufferData *BufferData_copy(const BufferData *src) noexcept {
  if (src == nullptr) return nullptr;
  BufferData *b = BufferData_new(src->capacity);
  if (b == nullptr) return nullptr;
  std::memcpy(b->words, src->words, sizeof(umint) * static_cast<std::size_t>(src->capacity));
  b->size = src->size;
  b->position = src->position;
  b->bitCount = src->bitCount;
  return b;
}

extern "C" BufferData *BufferData_clear(BufferData *b) noexcept {
  if (b == nullptr) return nullptr;
  b->position = b->size;
  b->bitCount = 0;
  return b;
}

extern "C" void BufferData_delete(BufferData *b) noexcept {
  if (b == nullptr) return;
  mem::release(b->words);
  mem::release(b);
}

// ---- RandomBuffer ----

namespace {

void installBufferedOps(RandomGenerator *g) noexcept {
  g->ops->bits = rng::bufferedBits;
  g->ops->wordFill = wordFillStub;
  g->ops->integers = rng::bufferedIntegers;
  g->ops->reals = rng::bufferedReals;
  g->seed = bufferedSeed;
}

}  // namespace

extern "C" RandomGenerator *RandomBuffer_new(RandomFillFn fill, mint n) noexcept {
  if (n < 0) return nullptr;
  RandomGenerator *g = RandomGenerator_newGeneric();
  auto *rb = static_cast<RandomBuffer *>(mem::allocate(sizeof(RandomBuffer)));
  BufferData *buffer = n > 0 ? BufferData_new(n) : nullptr;
  if (g == nullptr || rb == nullptr || (n > 0 && buffer == nullptr)) {
    RandomGenerator_deleteGeneric(g);
    mem::release(rb);
    BufferData_delete(buffer);
    return nullptr;
  }
  installBufferedOps(g);
  *rb = RandomBuffer{buffer, fill, nullptr};
  g->state = rb;
  return g;
}

extern "C" RandomGenerator *RandomBuffer_copy(const RandomGenerator *src) noexcept {
  if (src == nullptr || src->state == nullptr) return nullptr;
  const auto *from = static_cast<const RandomBuffer *>(src->state);
  RandomGenerator *g = RandomGenerator_copyGeneric(src);
  auto *rb = static_cast<RandomBuffer *>(mem::allocate(sizeof(RandomBuffer)));
  BufferData *buffer = BufferData_copy(from->buffer);
  if (g == nullptr || rb == nullptr || (from->buffer != nullptr && buffer == nullptr)) {
    RandomGenerator_deleteGeneric(g);
    mem::release(rb);
    BufferData_delete(buffer);
    return nullptr;
  }
  *rb = RandomBuffer{buffer, from->fill, nullptr};
  g->state = rb;
  return g;
}

extern "C" void RandomBuffer_delete(RandomGenerator *g) noexcept {
  if (g == nullptr) return;
  if (auto *rb = static_cast<RandomBuffer *>(g->state)) {
    BufferData_delete(rb->buffer);
    mem::release(rb);
    g->state = nullptr;
  }
  RandomGenerator_deleteGeneric(g);
}

// ---- uniform draws on the current generator ----
// 5 when the thread has no generator and none can be made; 11 when the
// generator lacks the slot.

extern "C" mint UniformRandomMReals(mreal *out, mint n, mreal lo, mreal hi) noexcept {
  RandomGenerator *g = rng::RandomGenerator_current();
  if (g == nullptr) return TALVEX_ERR_MEMORY;
  if (g->ops == nullptr || g->ops->reals == nullptr) return RANDOM_ERR_NO_OPERATION;
  return g->ops->reals(out, n, lo, hi, g);
}

extern "C" mint UniformRandomMIntegers(mint *out, mint n, mint a, mint b) noexcept {
  RandomGenerator *g = rng::RandomGenerator_current();
  if (g == nullptr) return TALVEX_ERR_MEMORY;
  if (g->ops == nullptr || g->ops->integers == nullptr) return RANDOM_ERR_NO_OPERATION;
  return g->ops->integers(out, n, a < b ? a : b, a < b ? b : a, g);
}

extern "C" mint UniformRandomMComplexes(mcomplex *out, mint n, mreal reLo, mreal imLo,
                                        mreal reHi, mreal imHi) noexcept {
  RandomGenerator *g = rng::RandomGenerator_current();
  if (g == nullptr) return TALVEX_ERR_MEMORY;
  if (g->ops == nullptr || g->ops->reals == nullptr) return RANDOM_ERR_NO_OPERATION;
  if (n <= 0) return n == 0 ? TALVEX_OK : TALVEX_ERR_RANK;
  auto *tmp = static_cast<mreal *>(mem::allocate(sizeof(mreal) * static_cast<std::size_t>(n)));
  if (tmp == nullptr) return TALVEX_ERR_MEMORY;
  mint rc = g->ops->reals(tmp, n, reLo, reHi, g);
  if (rc == TALVEX_OK) {
    for (mint i = 0; i < n; ++i) out[i].re = tmp[i];
    rc = g->ops->reals(tmp, n, imLo, imHi, g);
    if (rc == TALVEX_OK)
      for (mint i = 0; i < n; ++i) out[i].im = tmp[i];
  }
  mem::release(tmp);
  return rc;
}

// ---- rounding a multi-word natural number ----

namespace {

// Bit i of N = sum digits[j] 2^(32 j); bits outside the digits read as 0.
inline unsigned bitOf(const umint *digits, mint n, std::int64_t i) noexcept {
  if (i < 0 || i >= std::int64_t{32} * n) return 0;
  return (digits[i / 32] >> (i % 32)) & 1u;
}

}  // namespace

// v in [0.5, 1) and *exponent with N ~ v 2^(32 n + *exponent). Leading zero
// digits are skipped (the exponent accounts for them), so a caller's
// unnormalised array is read correctly.
extern "C" mreal vecToMRealRounded(const umint *digits, mint n, mint *exponent,
                                   mint mode) noexcept {
  mint top = n > 0 ? n : 0;  // a negative count is an empty number
  while (top > 0 && digits[top - 1] == 0) --top;
  if (top == 0) {
    *exponent = 0;
    return 0.0;
  }
  const mint b = static_cast<mint>(std::bit_width(digits[top - 1]));
  *exponent = b - 32 - 32 * (n - top);
  if (top == 1) return std::ldexp(static_cast<mreal>(digits[0]), -b);
  const std::int64_t total = std::int64_t{32} * (top - 1) + b;  // bit length of N
  std::uint64_t m = 0;
  for (std::int64_t i = total - 1; i >= total - 53; --i) m = (m << 1) | bitOf(digits, top, i);
  const mreal v = std::ldexp(static_cast<mreal>(m), -53);
  const std::int64_t guard = total - 54;
  if (mode == 0 || guard < 0 || bitOf(digits, top, guard) == 0) return v;
  const mreal up = v + 0x1p-53;
  if (mode == 4) return up;
  bool sticky = false;
  for (std::int64_t i = guard - 1; i >= 0 && !sticky; --i) sticky = bitOf(digits, top, i) != 0;
  if (sticky) return up;
  return (m & 1u) != 0 ? up : v;
}
