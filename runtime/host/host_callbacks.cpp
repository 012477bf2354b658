// The 27 host callbacks. Not built yet beyond releasing blocks and freeing
// tensors: the other slots answer "not available" (6), null or 0.
#include "runtime/host/host_internal.hpp"
#include "runtime/support/alloc.hpp"

namespace talvex::host {
namespace {

void releaseBlock(void *block) { talvex::mem::release(block); }
mint tensorNew(mint, mint, const mint *, MTensor *out) {
  *out = nullptr;
  return TALVEX_ERR_UNAVAILABLE;
}
void tensorFree(MTensor t) { MTensor_delete(t); }
mint tensorClone(MTensor, MTensor *) { return TALVEX_ERR_UNAVAILABLE; }
mint answerZeroT(MTensor) { return 0; }
void nothingT(MTensor) {}
mint setInteger(MTensor, const mint *, mint) { return TALVEX_ERR_UNAVAILABLE; }
mint setReal(MTensor, const mint *, mreal) { return TALVEX_ERR_UNAVAILABLE; }
mint setComplex(MTensor, const mint *, mcomplex) { return TALVEX_ERR_UNAVAILABLE; }
mint setSub(MTensor, MTensor, const mint *, mint) { return TALVEX_ERR_UNAVAILABLE; }
mint getInteger(MTensor, const mint *, mint *) { return TALVEX_ERR_UNAVAILABLE; }
mint getReal(MTensor, const mint *, mreal *) { return TALVEX_ERR_UNAVAILABLE; }
mint getComplex(MTensor, const mint *, mcomplex *) { return TALVEX_ERR_UNAVAILABLE; }
mint getSub(MTensor, const mint *, mint, MTensor *out) {
  (void)out;
  return TALVEX_ERR_UNAVAILABLE;
}
mint rankOf(MTensor) { return 0; }
mint *dimensionsOf(MTensor) { return nullptr; }
mint typeOf(MTensor) { return 0; }
mint lengthOf(MTensor) { return 0; }
void *dataOf(MTensor) { return nullptr; }
void nothing() {}
mint abortPoll() { return gAbortPollFlag != 0 ? 1 : 0; }
mint answerZero() { return 0; }
mint answerUnavailable() { return TALVEX_ERR_UNAVAILABLE; }

}  // namespace

void fillHostCallbacks(TalvexHostCallbacks *cb) noexcept {
  *cb = TalvexHostCallbacks{
      releaseBlock, tensorNew, tensorFree, tensorClone, answerZeroT, answerZeroT, nothingT,
      setInteger, setReal, setComplex, setSub, getInteger, getReal, getComplex, getSub,
      rankOf, dimensionsOf, typeOf, lengthOf, dataOf, dataOf, dataOf, nothing, abortPoll,
      answerZero, answerZero, answerUnavailable,
  };
}

}  // namespace talvex::host
