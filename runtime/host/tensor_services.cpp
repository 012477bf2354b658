// Tensor services of the service table: allocation, sharing and copying,
// appending, and parts by positions and by specifications.
//
// Result codes: 0; 1 wrong element type (a null tensor counts as one);
// 2 bad rank or count; 3 position out of range; 4 a part specification that
// does not fit; 5 out of memory. Codes of the tensor core that a slot does
// not translate pass unchanged (401).
#include <cstddef>
#include <cstring>

#include "runtime/host/tensor_services.hpp"
#include "runtime/tensor/tensor_access.hpp"
#include "runtime/tensor/tensor_parts.hpp"

namespace talvex::host::services {
namespace {

using talvex::tensor::creatableType;
using talvex::tensor::elementsOf;
using talvex::tensor::elementSize;
using talvex::tensor::typeOf;

unsigned char *bytesOf(MTensor t) noexcept { return static_cast<unsigned char *>(elementsOf(t)); }

}  // namespace

// ---- allocation and copying -------------------------------------------------

// Negative extents become 0 in the caller's array first. A rank outside
// 0..32 answers 401 before any extent is read.
mint allocateTensor(MTensor *t, mint type, mint rank, mint *dims) noexcept {
  if (t == nullptr || !creatableType(type)) return TALVEX_ERR_TYPE;
  if (!talvex::tensor::validRank(rank)) return TENSOR_ERR_RANK;
  if (rank > 0 && dims == nullptr) return TALVEX_ERR_RANK;
  for (mint i = 0; i < rank; ++i)
    if (dims[i] < 0) dims[i] = 0;
  return translate(MTensor_allocateCommon(t, type, rank, dims, TENSOR_MODE_CHECKED));
}

void shareTensor(MTensor *dst, MTensor src) noexcept {
  if (dst == nullptr || src == nullptr || *dst == src) return;
  (void)MTensor_makeCopy(dst, src);
}

mint copyTensor(MTensor *dst, MTensor src) noexcept {
  if (dst == nullptr || src == nullptr) return TALVEX_ERR_TYPE;
  if (*dst == src) return translate(MTensor_makeDataUniqueCommon(src, TENSOR_MODE_TRUSTED));
  const bool created = *dst == nullptr;
  if (created) {
    *dst = MTensor_new();
    if (*dst == nullptr) return TALVEX_ERR_MEMORY;
  }
  const mint rc = MTensor_copyUniqueCommon(*dst, src, TENSOR_MODE_TRUSTED);
  if (rc != TALVEX_OK && created) {
    MTensor_delete(*dst);
    *dst = nullptr;
  }
  return translate(rc);
}

// The first call (*position negative) shapes the target as its leading
// extents followed by the piece's; later pieces must match those trailing
// extents. A piece that would run past the end of the target answers 3 and
// writes nothing. Failures leave the target and *position as they were: the
// first call shapes a fresh tensor and swaps it in only once the piece fits.
mint appendTensor(MTensor target, MTensor piece, mint *position) noexcept {
  if (target == nullptr || piece == nullptr || position == nullptr) return TALVEX_ERR_TYPE;
  const mint type = typeOf(piece);
  if (!creatableType(type)) return TALVEX_ERR_TYPE;
  const mint pr = piece->properties->rank;
  const mint tr = target->properties->rank;
  if (tr < pr) return TALVEX_ERR_RANK;
  const mint lead = tr - pr;
  if (*position < 0) {
    mint shape[TENSOR_MAX_RANK];
    for (mint i = 0; i < lead; ++i) shape[i] = target->properties->dimensions[i];
    for (mint i = 0; i < pr; ++i) shape[lead + i] = piece->properties->dimensions[i];
    MTensor shaped = MTensor_newAllocatedCommon(type, tr, shape, TENSOR_MODE_CHECKED);
    if (shaped == nullptr) return TALVEX_ERR_MEMORY;
    if (piece->length > shaped->length) {
      MTensor_delete(shaped);
      return TALVEX_ERR_DIMENSION;
    }
    talvex::parts::swapContents(target, shaped);
    MTensor_delete(shaped);
    *position = 0;
  } else {
    if (typeOf(target) != type) return TALVEX_ERR_TYPE;
    for (mint i = 0; i < pr; ++i)
      if (target->properties->dimensions[lead + i] != piece->properties->dimensions[i])
        return TALVEX_ERR_DIMENSION;
  }
  if (*position > target->length - piece->length) return TALVEX_ERR_DIMENSION;
  if (piece->length > 0) {
    if (MTensor_makeDataUniqueCommon(target, TENSOR_MODE_TRUSTED) != TALVEX_OK)
      return TALVEX_ERR_MEMORY;
    const std::size_t size = static_cast<std::size_t>(elementSize(type));
    std::memmove(bytesOf(target) + size * static_cast<std::size_t>(*position), bytesOf(piece),
                 size * static_cast<std::size_t>(piece->length));
  }
  *position += piece->length;
  return TALVEX_OK;
}

// ---- parts --------------------------------------------------------------------

// The sub-block of k leading positions (1 <= k <= rank, else 2).
mint partByPositions(MTensor *result, MTensor src, const mint *pos, mint k) noexcept {
  if (result == nullptr || src == nullptr || !creatableType(typeOf(src))) return TALVEX_ERR_TYPE;
  const mint rank = src->properties->rank;
  if (k < 1 || k > rank) return TALVEX_ERR_RANK;
  mint index = 0;
  if (pos == nullptr || !talvex::host::flatIndex(pos, k, src->properties->dimensions, index))
    return TALVEX_ERR_DIMENSION;
  const mint type = typeOf(src);
  const mint *dims = src->properties->dimensions + k;
  // The sub-block must lie within the length: a source whose resize ran out
  // of memory keeps its extents but has no elements. Saturated, since
  // extents after a zero may multiply past 32 bits.
  std::int64_t block = 1;
  for (mint i = 0; i < rank - k; ++i) {
    block *= dims[i];
    if (block > talvex::tensor::kMintMax) block = talvex::tensor::kMintMax;
  }
  if ((std::int64_t{index} + 1) * block > src->length) return TALVEX_ERR_DIMENSION;
  const unsigned char *from = bytesOf(src);
  talvex::tensor::ResultSlot out(result, kServiceCodes);
  if (out.allocate(type, rank - k, dims) != TALVEX_OK) return TALVEX_ERR_MEMORY;
  const mint len = out.tensor()->length;
  if (len > 0) {
    const std::size_t size = static_cast<std::size_t>(elementSize(type));
    std::memcpy(bytesOf(out.tensor()),
                from + size * static_cast<std::size_t>(index) * static_cast<std::size_t>(len),
                size * static_cast<std::size_t>(len));
  }
  return out.commit();
}

// The result rank (source rank less the single positions) follows from the
// specifications; the tensor core's part machinery computes and checks it.
mint partBySpecs(MTensor *result, MTensor src, mint nspecs, const mint *kinds,
                 void **specs) noexcept {
  return translate(talvex::parts::extractPart(result, src, nspecs, kinds, specs));
}

mint setPartBySpecs(MTensor *value, MTensor target, mint nspecs, const mint *kinds,
                    void **specs) noexcept {
  return translate(talvex::parts::assignPart(value, target, nspecs, kinds, specs));
}

}  // namespace talvex::host::services
