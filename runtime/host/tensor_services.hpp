// The tensor services behind the service table: allocation, copying, parts,
// application of machine functions to tensors and scalars, comparison chains,
// the number check and the per-thread rank-zero tensors. Also the position
// rule that the host callbacks share with them.
#pragma once

#include <cstdint>

#include "runtime/host/host.h"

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

// Tensor-level kernels. A value below -1 is success, -1 means no kernel or
// no machine function for the combination, 0 or more is the zero-based
// index of the first element that failed.
mint unaryKernel(mint code, unsigned flags, MTensor src, MTensor result) noexcept;
mint binaryKernel(mint code, unsigned flags, MTensor a, MTensor b, MTensor result) noexcept;

}  // namespace talvex::host::services
