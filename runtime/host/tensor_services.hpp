// The tensor services behind the service table: allocation, copying and
// parts (tensor_services.cpp), application of machine functions to tensors
// and scalars and the per-thread rank-zero tensors (kernel_application.cpp),
// comparison chains and the number check (relations.cpp). Also the position
// rule that the host callbacks share with them.
#pragma once

#include <cstdint>

#include "runtime/host/host.h"
#include "runtime/tensor/result_slot.hpp"
#include "runtime/tensor/tensor_parts.hpp"

namespace talvex::host {

// Position rule: the flat index of the leading k positions (1-based, a
// negative position counting from the end) against the first k extents.
// False when a position is 0, below -extent or above extent. No position is
// read for k = 0 (index 0).
[[nodiscard]] inline bool flatIndex(const mint *positions, mint k, const mint *dims,
                                    mint &index) noexcept {
  std::int64_t offset = 0;
  for (mint i = 0; i < k; ++i) {
    const std::int64_t p = positions[i];
    const std::int64_t d = dims[i];
    const std::int64_t zeroBased = p < 0 ? p + d : p - 1;
    if (zeroBased < 0 || zeroBased >= d) return false;
    offset = offset * d + zeroBased;
  }
  index = static_cast<mint>(offset);
  return true;
}

}  // namespace talvex::host

namespace talvex::host::services {

// ---- the slots ----
mint allocateTensor(MTensor *t, mint type, mint rank, mint *dims) noexcept;
void shareTensor(MTensor *dst, MTensor src) noexcept;
mint copyTensor(MTensor *dst, MTensor src) noexcept;
mint appendTensor(MTensor target, MTensor piece, mint *position) noexcept;
mint partByPositions(MTensor *result, MTensor src, const mint *pos, mint k) noexcept;
mint partBySpecs(MTensor *result, MTensor src, mint nspecs, const mint *kinds,
                 void **specs) noexcept;
mint setPartBySpecs(MTensor *value, MTensor target, mint nspecs, const mint *kinds,
                    void **specs) noexcept;
mint applyUnaryToTensor(mint code, unsigned flags, MTensor src, mint resultType,
                        MTensor *result) noexcept;
mint applyUnaryToScalar(mint code, unsigned flags, mint type, const void *operand,
                        mint resultType, void *result) noexcept;
mint applyBinaryToTensors(mint code, unsigned flags, MTensor a, MTensor b, mint resultType,
                          MTensor *result) noexcept;
mint applyBinary(mint code, unsigned flags, mint typeA, const void *a, mint typeB,
                 const void *b, mint resultType, void *result) noexcept;
mint relationHoldsReal(mint relation, mreal tolerance, mint count, const mreal *values) noexcept;
mint relationHoldsComplex(mint relation, mreal tolerance, mint count,
                          const mcomplex *values) noexcept;
mint checkNumber(const void *value, mint type, unsigned flags) noexcept;
MTensor rankZeroTensor(const void *value, mint type, mint column) noexcept;

// ---- shared by the service files ----

// What the services answer for the tensor core's failures: 403 is "out of
// memory" at this level, 402 "shape does not fit"; 401 passes unchanged, by
// design.
inline constexpr const talvex::tensor::FailureCodes &kServiceCodes = talvex::tensor::kSharedCodes;
inline mint translate(mint rc) noexcept { return talvex::tensor::translate(kServiceCodes, rc); }

}  // namespace talvex::host::services
