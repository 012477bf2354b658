// Stable sorting of single-element parts (integers, reals and complex
// numbers) by LSD radix on order-preserving keys. Where the canonical order
// is a strict weak order (every integer input; real and complex input
// without NaN, -0.0 and +0.0 being equal)
// a stable sort has exactly one answer, so these give the merge sort's
// result bit for bit and permutation for permutation, only faster. With a
// NaN present the answer depends on the algorithm, and the callers keep the
// merge sort.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/named/named.h"
#include "runtime/tensor/result_slot.hpp"

namespace talvex::named {

// The order-preserving key of a real: -0.0 taken as +0.0, then negative
// numbers with all bits inverted and positive ones with the sign bit set,
// so that unsigned order is numeric order and equal numbers share a key.
inline std::uint64_t realOrderKey(mreal v) noexcept {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  u = u == kSign ? 0 : u;
  const auto negative = static_cast<std::uint64_t>(static_cast<std::int64_t>(u) >> 63);
  return u ^ (negative | kSign);
}
// The real of a key (a zero key half gives +0.0).
inline mreal realOfOrderKey(std::uint64_t key) noexcept {
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  const std::uint64_t u = (key & kSign) != 0 ? key ^ kSign : ~key;
  mreal v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

// What one pass over n values of type 2, 3 or 4 found: whether no value is
// above its successor (a real NaN never counts as a descent, as in the
// merge sort; with a NaN in a complex number the answer means nothing, and
// every caller leaves NaN input to the merge), and whether any value is NaN
// (always false for integers). The
// pass stops early only for integers.
struct ValueScan {
  bool inOrder;
  bool hasNaN;
};
ValueScan scanValues(mint type, const void *data, mint n) noexcept;

// Below this many values the merge sort (insertion of short runs, few
// merges) costs no more than the digit counters, so the radix paths start here.
inline constexpr mint kRadixFrom = 512;

// True for the element types the radix paths take (integer, real, complex).
inline bool radixSortable(mint type) noexcept {
  return type == TALVEX_TYPE_INTEGER || type == TALVEX_TYPE_REAL || type == TALVEX_TYPE_COMPLEX;
}

// Working space of one "Sort" of n values (type 2, 3 or 4): one array of n
// values and the digit counters, in one block, reserved before the result
// exists so that a failure leaves nothing behind.
class ValueSortScratch {
 public:
  ValueSortScratch() = default;
  ValueSortScratch(const ValueSortScratch &) = delete;
  ValueSortScratch &operator=(const ValueSortScratch &) = delete;
  // False without memory, also when the byte count would not fit a size_t.
  [[nodiscard]] bool reserve(mint type, mint n) noexcept;
  // The n values at `data` (no NaN) in stable canonical order into `out`
  // (n elements; either apart from `data` or `data` itself).
  void sort(const void *data, void *out) noexcept;

 private:
  tensor::ScratchArray<std::uint64_t> block_;
  mint type_ = 0;
  mint n_ = 0;
};

// The merge sort's index sort for single-element parts, when it applies:
// sorts the 1-based part numbers idx[0..n) (a permutation of 1..n) by the
// values at `data`. `scratch` (n entries) is used as working space; beyond
// it one array of n 64-bit words is allocated. Answers 1 when the input was
// already in order (nothing moved), 0 when it was sorted, and -1 when the
// path does not apply (a NaN, another type, or no memory for the words), in
// which case idx is unchanged. Fewer than kRadixFrom parts: -1.
int radixSortIndices(mint type, const void *data, mint *idx, mint *scratch, mint n) noexcept;

}  // namespace talvex::named
