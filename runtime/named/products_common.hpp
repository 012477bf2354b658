// Shared by the product files of this folder alone (dot_products.cpp,
// outer_products.cpp, determinant.cpp): element-type shorthands, stride
// tables, argument access, the result codes of products and the non-finite
// test of real results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/named/handler_args.hpp"
#include "runtime/named/named.h"
#include "runtime/tensor/result_slot.hpp"
#include "runtime/tensor/tensor_access.hpp"

namespace talvex::named::product {

using tensor::elementsOf;

inline constexpr mint I = TALVEX_TYPE_INTEGER;
inline constexpr mint R = TALVEX_TYPE_REAL;
inline constexpr mint C = TALVEX_TYPE_COMPLEX;

inline constexpr mint kUnitStrides[3] = {1, 1, 1};
inline constexpr mint kBroadcastStrides[3] = {1, 0, 1};  // scalar first operand over a vector

using tensor::dimsOf;
using tensor::rankOf;
using tensor::typeOf;
using args::mintAt;
using args::tensorAt;

using tensor::ResultSlot;
// Result ranks follow from the arguments, so a rank above 32 answers 2.
inline constexpr const tensor::FailureCodes &kProductCodes = tensor::kSharedCodesRankLimited;

// True when some element is an infinity or a NaN. Reads the exponent bits,
// so the reduction vectorises at baseline SSE2.
inline bool anyNonFinite(const double *x, std::size_t count) noexcept {
  constexpr std::uint64_t kExponent = 0x7FF0000000000000ull;
  std::uint64_t bad = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, x + i, sizeof bits);
    bad |= static_cast<std::uint64_t>((bits & kExponent) == kExponent);
  }
  return bad != 0;
}
inline bool nonFiniteElements(mint type, const void *data, mint count) noexcept {
  if (type == R) return anyNonFinite(static_cast<const double *>(data), count);
  if (type == C) return anyNonFinite(static_cast<const double *>(data), 2 * std::size_t(count));
  return false;
}
inline bool finite(double x) noexcept { return !anyNonFinite(&x, 1); }
inline char *bytesOf(MTensor t) noexcept { return static_cast<char *>(elementsOf(t)); }

// A handler's code for a kernel's: a failed step is a numerical failure.
inline mint kernelCode(mint rc) noexcept {
  return rc == TALVEX_NAMED_ERR_OVERFLOW ? TALVEX_ERR_NUMERICAL : rc;
}

}  // namespace talvex::named::product
