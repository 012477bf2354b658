// Tensor services of the service table. Not built yet: every slot answers
// "not available" (6), or null where it answers a tensor, until the tensor
// operations behind it exist.
#include "runtime/host/tensor_services.hpp"

namespace talvex::host::services {

mint allocateTensor(MTensor *, mint, mint, mint *) noexcept { return TALVEX_ERR_UNAVAILABLE; }
void shareTensor(MTensor *, MTensor) noexcept {}
mint copyTensor(MTensor *, MTensor) noexcept { return TALVEX_ERR_UNAVAILABLE; }
mint appendTensor(MTensor, MTensor, mint *) noexcept { return TALVEX_ERR_UNAVAILABLE; }
mint partByPositions(MTensor *, MTensor, const mint *, mint) noexcept {
  return TALVEX_ERR_UNAVAILABLE;
}
mint partBySpecs(MTensor *, MTensor, mint, const mint *, void **) noexcept {
  return TALVEX_ERR_UNAVAILABLE;
}
mint setPartBySpecs(MTensor *, MTensor, mint, const mint *, void **) noexcept {
  return TALVEX_ERR_UNAVAILABLE;
}
mint applyUnaryToTensor(mint, unsigned, MTensor, mint, MTensor *) noexcept {
  return TALVEX_ERR_UNAVAILABLE;
}
mint applyUnaryToScalar(mint, unsigned, mint, const void *, mint, void *) noexcept {
  return TALVEX_ERR_UNAVAILABLE;
}
mint applyBinaryToTensors(mint, unsigned, MTensor, MTensor, mint, MTensor *) noexcept {
  return TALVEX_ERR_UNAVAILABLE;
}
mint applyBinary(mint, unsigned, mint, const void *, mint, const void *, mint, void *) noexcept {
  return TALVEX_ERR_UNAVAILABLE;
}
mint relationHoldsReal(mint, mint, mint, const mreal *) noexcept { return TALVEX_ERR_UNAVAILABLE; }
mint relationHoldsComplex(mint, mint, mint, const mcomplex *) noexcept {
  return TALVEX_ERR_UNAVAILABLE;
}
mint checkNumber(const void *, mint, unsigned) noexcept { return TALVEX_ERR_UNAVAILABLE; }
MTensor rankZeroTensor(const void *, mint, mint) noexcept { return nullptr; }

}  // namespace talvex::host::services
