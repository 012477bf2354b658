// For the handlers of named/ and random/ and the services of host/ only: the
// one way a call builds a tensor result and its scratch arrays.
//
// The order is always the same: reserve every scratch array, allocate the
// result through the slot (a tensor of the slot's own), write it, and commit.
// Until the commit the caller's result variable is not touched, so a call
// that fails at any step leaves it exactly as it was, and an argument that
// the variable also holds is read intact throughout. Each handler states as
// data what it answers for the tensor core's failures, so the translation of
// tensor-core codes lives here once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "runtime/support/alloc.hpp"
#include "runtime/support/support.h"
#include "runtime/tensor/tensor.h"
#include "runtime/tensor/tensor_parts.hpp"

namespace talvex::tensor {

// What a call answers for each failure of the tensor core (403 out of memory
// or a size beyond 32 bits, 402 a negative extent, 401 a rank above 32).
struct FailureCodes {
  mint outOfMemory;
  mint negativeExtent;
  mint rankTooHigh;
};
// The tensor core's own codes, passed on unchanged.
inline constexpr FailureCodes kTensorCoreCodes{TENSOR_ERR_SIZE, TENSOR_ERR_EXTENT,
                                               TENSOR_ERR_RANK};
// The shared codes: 5 out of memory, 3 a negative extent; a rank above 32
// passes on as 401.
inline constexpr FailureCodes kSharedCodes{TALVEX_ERR_MEMORY, TALVEX_ERR_DIMENSION,
                                           TENSOR_ERR_RANK};
// The same for calls whose result rank the arguments choose: 2 for a rank
// above 32.
inline constexpr FailureCodes kSharedCodesRankLimited{TALVEX_ERR_MEMORY, TALVEX_ERR_DIMENSION,
                                                      TALVEX_ERR_RANK};

// A tensor-core code as the call answers it; other codes pass unchanged.
[[nodiscard]] constexpr mint translate(const FailureCodes &codes, mint rc) noexcept {
  switch (rc) {
    case TENSOR_ERR_SIZE:
      return codes.outOfMemory;
    case TENSOR_ERR_EXTENT:
      return codes.negativeExtent;
    case TENSOR_ERR_RANK:
      return codes.rankTooHigh;
    default:
      return rc;
  }
}

// The result of one call, built in a tensor of the slot's own and handed to
// the caller's variable (a pointer to an MTensor) only by commit().
class ResultSlot {
 public:
  ResultSlot(void *result, const FailureCodes &codes) noexcept
      : caller_(static_cast<MTensor *>(result)), codes_(codes) {}
  ResultSlot(const ResultSlot &) = delete;
  ResultSlot &operator=(const ResultSlot &) = delete;
  ~ResultSlot() { MTensor_delete(local_); }

  // False when the caller gave no variable.
  bool valid() const noexcept { return caller_ != nullptr; }
  // The caller's answer for an allocation that failed, and for any tensor-core code.
  mint outOfMemory() const noexcept { return codes_.outOfMemory; }
  mint code(mint rc) const noexcept { return translate(codes_, rc); }

  // The variable the result is built in (null until something is allocated
  // into it); routines that allocate into an MTensor* take it.
  MTensor *target() noexcept { return &local_; }
  MTensor tensor() const noexcept { return reused_ ? *caller_ : local_; }

  // Allocates the result; 0 or the call's code for the tensor core's answer.
  [[nodiscard]] mint allocate(mint type, mint rank, const mint *dims) noexcept {
    return code(MTensor_allocateCommon(&local_, type, rank, dims, TENSOR_MODE_CHECKED));
  }
  // As allocate(), but builds the result in the tensor the caller's
  // variable holds when that one already has the type and shape asked for
  // and storage of its own, and is none of `reads` (the arguments the call
  // still reads while it writes): then nothing is allocated, so a call that
  // reserved its scratch first cannot fail before it writes, and repeated
  // calls into one variable keep its storage. The host's kernel application
  // passes no reads: its kernels may write over an argument.
  [[nodiscard]] mint allocateOrReuse(
      mint type, mint rank, const mint *dims,
      std::initializer_list<const MTensorRecord *> reads = {}) noexcept {
    if (caller_ != nullptr)
      for (const MTensorRecord *r : reads)
        if (r != nullptr && r == *caller_) return allocate(type, rank, dims);
    return reuseHeld(type, rank, dims) ? TALVEX_OK : allocate(type, rank, dims);
  }

  // True when the caller's variable holds a tensor of that type and shape
  // whose storage is its own (or the empty block), so a result can be
  // written into it without allocating.
  bool holdsReusable(mint type, mint rank, const mint *dims) const noexcept {
    MTensor held = caller_ == nullptr ? nullptr : *caller_;
    if (held == nullptr || held->data == nullptr || held->properties->type != type ||
        held->properties->rank != rank)
      return false;
    if (held->data->elements != nullptr && held->data->shareCount != 1) return false;
    mint count = 1;
    for (mint i = 0; i < rank; ++i) {
      if (held->properties->dimensions[i] != dims[i]) return false;
      count *= dims[i];
    }
    if (held->length != count) return false;
    return true;
  }

  // A result that shares the storage of `source` (which may be what the
  // caller's variable holds), in the shape given, or in the source's shape
  // for a null dims.
  [[nodiscard]] mint share(MTensor source, mint rank = -1, const mint *dims = nullptr) noexcept {
    if (MTensor_makeCopy(&local_, source) == nullptr) return codes_.outOfMemory;
    if (rank >= 0 && MTensor_resetDimensions(local_, rank, dims) == nullptr)
      return codes_.outOfMemory;
    return TALVEX_OK;
  }

  // Hands the finished result over: a variable holding no tensor receives
  // the slot's; a variable holding one keeps its record, which takes the
  // result's contents (its old contents are released with the slot). Cannot
  // fail. Answers 0, so that a handler can end with `return slot.commit();`.
  mint commit() noexcept {
    if (reused_ || local_ == nullptr) return TALVEX_OK;
    if (*caller_ == nullptr) {
      *caller_ = local_;
      local_ = nullptr;
    } else {
      parts::swapContents(*caller_, local_);
    }
    return TALVEX_OK;
  }
  // Commits when rc is 0; answers rc either way.
  mint finish(mint rc) noexcept { return rc == TALVEX_OK ? commit() : rc; }

 private:
  bool reuseHeld(mint type, mint rank, const mint *dims) noexcept {
    reused_ = holdsReusable(type, rank, dims);
    return reused_;
  }

  MTensor *caller_;
  FailureCodes codes_;
  MTensor local_ = nullptr;
  bool reused_ = false;
};

// A scratch array of T from the runtime's allocator, released on every
// path. A count whose byte size would wrap a size_t (in a 32-bit process
// 2^32 bytes and more) gets no block rather than a short one.
template <class T>
class ScratchArray {
 public:
  ScratchArray() = default;
  ScratchArray(const ScratchArray &) = delete;
  ScratchArray &operator=(const ScratchArray &) = delete;
  ~ScratchArray() { mem::release(p_); }

  // True when count * sizeof(T) bytes can be asked for at all.
  static constexpr bool fits(std::uint64_t count) noexcept {
    return count <= SIZE_MAX / sizeof(T);
  }
  // Allocates count elements (uninitialised; a count of 0 still gives a
  // block). False, with nothing held, when the byte count does not fit or
  // memory runs out. A second call releases the first block.
  [[nodiscard]] bool reserve(std::uint64_t count) noexcept { return take(count, false); }
  [[nodiscard]] bool reserveZeroed(std::uint64_t count) noexcept { return take(count, true); }
  T *data() noexcept { return p_; }
  const T *data() const noexcept { return p_; }
  T &operator[](std::ptrdiff_t i) noexcept { return p_[i]; }
  const T &operator[](std::ptrdiff_t i) const noexcept { return p_[i]; }
  // Gives the block to the caller, who releases it with mem::release.
  T *release() noexcept {
    T *p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  bool take(std::uint64_t count, bool zeroed) noexcept {
    mem::release(p_);
    p_ = nullptr;
    if (!fits(count)) return false;
    const std::size_t bytes = sizeof(T) * static_cast<std::size_t>(count);
    p_ = static_cast<T *>(zeroed ? mem::allocateZeroed(bytes) : mem::allocate(bytes));
    return p_ != nullptr;
  }

  T *p_ = nullptr;
};

}  // namespace talvex::tensor
