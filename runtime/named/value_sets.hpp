// Sets of single-element integer or real parts without NaN, held as plain
// sorted arrays: one radix sort per argument, then linear walks with the
// comparison inlined for the element type. Where this applies the
// canonical order is a strict weak order and exact equality is `==` (so
// -0.0 matches 0.0), which makes the answers those of the general index
// sorts and merge walks; with a NaN anywhere those keep the job.
#pragma once

#include <cstdint>

#include "runtime/tensor/result_slot.hpp"
#include "runtime/tensor/tensor.h"

namespace talvex::named {

class ValueSet {
 public:
  ValueSet() = default;
  ValueSet(const ValueSet &) = delete;
  ValueSet &operator=(const ValueSet &) = delete;
  // The values of t in stable canonical order. -1 when this form does not
  // apply to t (parts not of one element, no parts, a type other than
  // integer or real, a NaN); else 0, or 5 without memory. `reorder`: t is a
  // temporary of the caller, sorted in its own storage, which this set then
  // uses (t must outlive it).
  [[nodiscard]] mint build(MTensor t, bool reorder = false) noexcept;
  // Keeps the first value of each run of equal ones.
  void keepDistinct() noexcept;
  // Keeps the values (distinct ones) found in `other`, or those not found.
  void keepAgainst(const ValueSet &other, bool found) noexcept;
  const void *values() const noexcept { return values_; }
  mint count() const noexcept { return count_; }

 private:
  void *values_ = nullptr;  // owned_ or the storage of a temporary
  tensor::ScratchArray<std::uint64_t> owned_;
  mint count_ = 0;
  mint type_ = 0;
};

}  // namespace talvex::named
