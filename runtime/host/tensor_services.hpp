// The tensor services behind the service table: allocation, copying, parts,
// application of machine functions to tensors and scalars, comparison chains,
// the number check and the per-thread rank-zero tensors.
#pragma once

#include "runtime/host/host.h"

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
mint relationHoldsReal(mint relation, mint tolerance, mint count, const mreal *values) noexcept;
mint relationHoldsComplex(mint relation, mint tolerance, mint count,
                          const mcomplex *values) noexcept;
mint checkNumber(const void *value, mint type, unsigned flags) noexcept;
MTensor rankZeroTensor(const void *value, mint type, mint column) noexcept;

}  // namespace talvex::host::services
