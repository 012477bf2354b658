// Shared inside the random subsystem and with its callers in the runtime
// (the scratch release, the named random operations): the thread's
// generators and their snapshots, seeding by method code, the random-block
// stack, the inline reader of the buffered bit stream and the tables.
//
// Invariants: a thread's current generator is also the content of its
// method's slot; each method slot holds one share of its generator, the
// current slot none; a marked snapshot holds one share of each entry's
// generator.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "runtime/random/random.h"
#include "runtime/support/support.h"

namespace talvex::rng {

// ---- tables ----
// kBitMask[i] = 2^i - 1 for i = 0..32.
inline constexpr umint kBitMask[33] = {
    0x0u,        0x1u,        0x3u,        0x7u,        0xFu,        0x1Fu,       0x3Fu,
    0x7Fu,       0xFFu,       0x1FFu,      0x3FFu,      0x7FFu,      0xFFFu,      0x1FFFu,
    0x3FFFu,     0x7FFFu,     0xFFFFu,     0x1FFFFu,    0x3FFFFu,    0x7FFFFu,    0xFFFFFu,
    0x1FFFFFu,   0x3FFFFFu,   0x7FFFFFu,   0xFFFFFFu,   0x1FFFFFFu,  0x3FFFFFFu,  0x7FFFFFFu,
    0xFFFFFFFu,  0x1FFFFFFFu, 0x3FFFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu};

// Bit length of a range width (0 for 0); the width is taken as unsigned so a
// full 32-bit range hi - lo = 2^32 - 1 is served too.
inline mint rangeBitLength(umint width) noexcept {
  return static_cast<mint>(std::bit_width(width));
}

// ---- snapshots of a thread's generators ----
struct RandomSnapshotEntry {
  mint flags;  // bit 0: this entry is the thread's current generator
  RandomGenerator *generator;
  RandomSnapshotEntry *next;
  RandomSnapshotEntry *previous;
};
inline constexpr mint kEntryIsCurrent = 1;

struct RandomStateSnapshot {
  RandomSnapshotEntry *first;
  void *reserved;  // always null
  mint marked;     // 1: holds one share of each entry's generator
};

// Walks the registry from the head; exact, case-sensitive. 0 when absent.
mint RandomGeneratorMethod_find(const char *name) noexcept;
RandomGeneratorMethod *methodById(mint id) noexcept;
// The registry's head (newest first).
RandomGeneratorMethod *methodRegistry() noexcept;

// The calling thread's current generator, copied first when it is shared
// with a snapshot. A thread that has none yet gets a clock-seeded generator
// of the default method, installed as if "Default" were selected. Null when
// that generator or the copy cannot be made (the shared one is then left
// untouched).
RandomGenerator *RandomGenerator_current() noexcept;

// Snapshots. Null from capture or select means the snapshot could not be
// made (select also answers null for an unknown method or a failed
// allocation). Install and release ignore null.
RandomStateSnapshot *RandomState_capture(const umint *seed, mint count) noexcept;
RandomStateSnapshot *RandomState_select(const char *name, void *params, const umint *seed,
                                        mint count) noexcept;
void RandomState_mark(RandomStateSnapshot *s) noexcept;
void RandomState_install(RandomStateSnapshot *s) noexcept;
void RandomState_release(RandomStateSnapshot *s) noexcept;
void RandomState_restore(RandomStateSnapshot *s) noexcept;  // install, then release

// "SeedRandom": 0, or 12 for a code missing from the method code table.
mint RandomState_seedByCode(const umint *seedWord, mint code) noexcept;

// The random-block stack of a record's scratch state, newest first.
// blockBegin answers 0, or 5 when the snapshot or its node cannot be had
// (nothing is pushed then). blockEnd on an empty stack does nothing.
mint RandomState_blockBegin(TalvexListNode **stack) noexcept;
void RandomState_blockEnd(TalvexListNode **stack) noexcept;

// Drops the calling thread's shares of its generators and empties its slots.
// Runs by itself when a thread that installed generators ends.
void RandomState_releaseThread() noexcept;

// The random subsystem's start-up hook, phases 1 to 4.
mint RandomSubsystem_initialize(mint phase) noexcept;

// One clock seed word: the processor clock's ticks since process start.
umint clockSeedWord() noexcept;

// The default method name ("Default" stands for it); null before phase 2.
const char *defaultMethodName() noexcept;

// ---- the buffered bit stream, read inline ----
// A cursor caches the buffer's position, bit count and current word in
// locals; sync() writes them back so that the buffer is exactly as a series
// of per-value bits calls would have left it.
class StreamCursor {
 public:
  StreamCursor(RandomBuffer *rb) noexcept
      : rb_(rb), b_(rb->buffer), words_(b_->words), size_(b_->size), pos_(b_->position),
        k_(b_->bitCount), w_(k_ > 0 ? words_[pos_] : 0u) {}

  // The next n bits (1 <= n <= 32), first one most significant.
  inline umint take(mint n) noexcept {
    if (k_ > n) [[likely]] {
      const mint rest = k_ - n;
      const umint r = w_ >> rest;
      w_ &= kBitMask[rest];
      k_ = rest;
      return r;
    }
    return takeCrossing(n);
  }

  // The next 52 bits, first one most significant: what take(20) then
  // take(32) give, with the same buffer state afterwards (the state after a
  // run of draws depends only on the number of bits consumed).
  inline std::uint64_t take52() noexcept {
    std::uint64_t acc = w_;
    mint need = 52 - k_;  // 20..52
    advance();
    if (need >= 32) {
      acc = (acc << 32) | w_;
      need -= 32;
      if (need == 0) {
        advance();
        return acc;
      }
      advance();
    }
    const mint rest = k_ - need;
    acc = (acc << need) | (w_ >> rest);
    w_ &= kBitMask[rest];
    k_ = rest;
    return acc;
  }

  // The unread part of the buffer as a bit offset into its words, for
  // block loops that read fixed-width fields straight from the words: `at`
  // is the first unread bit, and every field that starts before `end` can
  // be read with the `reach` words after the one it starts in, all inside
  // the buffer, without a refill. After such a loop, settle(at) leaves the
  // cursor exactly where the same fields taken one at a time leave it.
  struct Run {
    const umint *words;
    std::uint64_t at;
    std::uint64_t end;  // at >= end: no field can be read this way
  };
  Run run(mint reach) const noexcept {
    const std::uint64_t at =
        32 * static_cast<std::uint64_t>(pos_) + static_cast<std::uint64_t>(32 - k_);
    const std::uint64_t end =
        size_ > reach ? 32 * static_cast<std::uint64_t>(size_ - reach) : 0;
    return Run{words_, at, end};
  }
  // A run stops short of the buffer's last word, so the stream stays at
  // the word holding the next bit, with the bits left in it (a whole fresh
  // word at a word boundary), as take() leaves it.
  void settle(std::uint64_t at) noexcept {
    pos_ = static_cast<mint>(at >> 5);
    k_ = 32 - static_cast<mint>(at & 31);
    w_ = words_[pos_] & kBitMask[k_];
  }

  void sync() noexcept {
    b_->position = pos_;
    b_->bitCount = k_;
    b_->size = size_;
    if (k_ > 0) words_[pos_] = w_;
  }

  // Nonzero once a refill has failed; the stream then yields zeros.
  mint failure() const noexcept { return rc_; }

 private:
  // Moves to the next word, refilling when the buffer is used up.
  inline void advance() noexcept {
    if (++pos_ >= size_) {
      mint bits = 32;
      const mint rc = rb_->fill(words_, &size_, &bits, rb_->inner);
      pos_ = 0;
      if (rc != 0 || size_ <= 0) {
        rc_ = rc != 0 ? rc : RANDOM_ERR_NO_OPERATION;
        size_ = size_ > 0 ? size_ : 1;
        words_[0] = 0;  // a dead stream answers zeros, never stale words
        bits = 32;
      }
      k_ = bits;
    } else {
      k_ = 32;
    }
    w_ = words_[pos_];
  }

  umint takeCrossing(mint n) noexcept {
    const mint k = k_;
    if (k > 0) {
      const umint high = n == k ? w_ : (w_ << (n - k));  // n - k < 32 here
      advance();
      if (n == k) return high;
      const mint rest = k_ - (n - k);
      const umint r = high + (w_ >> rest);
      w_ &= kBitMask[rest];
      k_ = rest;
      return r;
    }
    advance();
    const mint rest = k_ - n;
    if (rest > 0) {
      const umint r = w_ >> rest;
      w_ &= kBitMask[rest];
      k_ = rest;
      return r;
    }
    const umint r = w_;
    advance();
    return r;
  }

  RandomBuffer *rb_;
  BufferData *b_;
  umint *words_;
  mint size_;
  mint pos_;
  mint k_;
  umint w_;
  mint rc_ = 0;
};

// Buffered draws, shared by the outer operations table.
umint bufferedBits(mint n, RandomGenerator *g) noexcept;
mint bufferedIntegers(mint *out, mint count, mint lo, mint hi, RandomGenerator *g) noexcept;
mint bufferedReals(mreal *out, mint count, mreal lo, mreal hi, RandomGenerator *g) noexcept;

}  // namespace talvex::rng
