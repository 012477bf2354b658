// The 27 host callbacks: the first 27 words of every library-data record,
// through which a host creates, frees and clones tensors, reads and writes
// single elements and sub-tensors by position, and inspects shape, type and
// storage.
//
// Every callback reports by result code only (0, 1 wrong type, 2 bad rank or
// count, 3 position out of range or shape mismatch, 5 out of memory) and
// writes nothing on failure. A null tensor counts as a wrong type. Writers
// make a shared data block private before they store into it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/host/host_internal.hpp"
#include "runtime/host/tensor_services.hpp"
#include "runtime/support/abort_poll.hpp"
#include "runtime/support/alloc.hpp"
#include "runtime/support/slot_assert.hpp"
#include "runtime/tensor/result_slot.hpp"
#include "runtime/tensor/tensor_access.hpp"
#include "runtime/tensor/tensor_parts.hpp"

TALVEX_SLOT(TalvexHostCallbacks, releaseBlock, 0);
TALVEX_SLOT(TalvexHostCallbacks, tensorNew, 1);
TALVEX_SLOT(TalvexHostCallbacks, tensorFree, 2);
TALVEX_SLOT(TalvexHostCallbacks, tensorClone, 3);
TALVEX_SLOT(TalvexHostCallbacks, spareA, 4);
TALVEX_SLOT(TalvexHostCallbacks, spareB, 5);
TALVEX_SLOT(TalvexHostCallbacks, spareC, 6);
TALVEX_SLOT(TalvexHostCallbacks, tensorSetInteger, 7);
TALVEX_SLOT(TalvexHostCallbacks, tensorSetReal, 8);
TALVEX_SLOT(TalvexHostCallbacks, tensorSetComplex, 9);
TALVEX_SLOT(TalvexHostCallbacks, tensorSetSubTensor, 10);
TALVEX_SLOT(TalvexHostCallbacks, tensorGetInteger, 11);
TALVEX_SLOT(TalvexHostCallbacks, tensorGetReal, 12);
TALVEX_SLOT(TalvexHostCallbacks, tensorGetComplex, 13);
TALVEX_SLOT(TalvexHostCallbacks, tensorGetSubTensor, 14);
TALVEX_SLOT(TalvexHostCallbacks, tensorRank, 15);
TALVEX_SLOT(TalvexHostCallbacks, tensorDimensions, 16);
TALVEX_SLOT(TalvexHostCallbacks, tensorType, 17);
TALVEX_SLOT(TalvexHostCallbacks, tensorLength, 18);
TALVEX_SLOT(TalvexHostCallbacks, tensorIntegerData, 19);
TALVEX_SLOT(TalvexHostCallbacks, tensorRealData, 20);
TALVEX_SLOT(TalvexHostCallbacks, tensorComplexData, 21);
TALVEX_SLOT(TalvexHostCallbacks, spareD, 22);
TALVEX_SLOT(TalvexHostCallbacks, abortPoll, 23);
TALVEX_SLOT(TalvexHostCallbacks, spareE, 24);
TALVEX_SLOT(TalvexHostCallbacks, spareF, 25);
TALVEX_SLOT(TalvexHostCallbacks, spareG, 26);
static_assert(sizeof(TalvexHostCallbacks) == 27 * sizeof(void *));

namespace talvex::host {
namespace {

using talvex::tensor::creatableType;
using talvex::tensor::elementsOf;
using talvex::tensor::elementSize;

// The callbacks accept a null tensor: its type and rank read as 0.
mint typeOrZero(MTensor t) noexcept { return t == nullptr ? 0 : tensor::typeOf(t); }
mint rankOrZero(MTensor t) noexcept { return t == nullptr ? 0 : tensor::rankOf(t); }

// ---- slot 0 ----
void releaseBlock(void *block) noexcept { talvex::mem::release(block); }

// ---- slot 1 ----
// 1 for a type other than 2, 3, 4; 2 for a negative rank or extent; 5 when
// the tensor cannot be created (memory, rank above 32, overflowing count).
// At most 32 extents are ever read.
mint tensorNew(mint type, mint rank, const mint *dims, MTensor *out) noexcept {
  if (out == nullptr) return TALVEX_ERR_RANK;
  *out = nullptr;
  if (!creatableType(type)) return TALVEX_ERR_TYPE;
  if (rank < 0 || (rank > 0 && dims == nullptr)) return TALVEX_ERR_RANK;
  // No tensor has more than 32 dimensions: fail before reading extents the
  // caller may not have.
  if (rank > TENSOR_MAX_RANK) return TALVEX_ERR_MEMORY;
  for (mint i = 0; i < rank; ++i)
    if (dims[i] < 0) return TALVEX_ERR_RANK;
  *out = MTensor_newAllocatedCommon(type, rank, dims, TENSOR_MODE_CHECKED);
  return *out == nullptr ? TALVEX_ERR_MEMORY : TALVEX_OK;
}

// ---- slot 2 ----
void tensorFree(MTensor t) noexcept { MTensor_delete(t); }

// ---- slot 3 ----
// A private deep copy into *out (created when null). The tensor core's code
// passes unchanged (403 when memory runs out); a tensor created here is
// deleted again on failure. Cloning a tensor onto itself makes it unique.
mint tensorClone(MTensor t, MTensor *out) noexcept {
  if (t == nullptr || out == nullptr) return TALVEX_ERR_TYPE;
  if (*out == t) return MTensor_makeDataUniqueCommon(t, TENSOR_MODE_TRUSTED);
  const bool created = *out == nullptr;
  if (created) {
    *out = MTensor_new();
    if (*out == nullptr) return TENSOR_ERR_SIZE;
  }
  const mint rc = MTensor_copyUniqueCommon(*out, t, TENSOR_MODE_CHECKED);
  if (rc != TALVEX_OK && created) {
    MTensor_delete(*out);
    *out = nullptr;
  }
  return rc;
}

// ---- slots 4 to 6 ----
mint spareA(MTensor) noexcept { return 0; }
mint spareB(MTensor) noexcept { return 0; }
void spareC(MTensor) noexcept {}

// ---- slots 7 to 9, 11 to 13: single elements ----
// The offset comes first, then the type check, then the range check, so a
// wrong type wins over a bad position. The offset must also lie within the
// length: a tensor whose resize ran out of memory keeps its extents but has
// no elements.
template <class T>
mint elementAt(MTensor t, const mint *pos, mint type, T **element) noexcept {
  mint offset = 0;
  const bool inRange =
      t != nullptr && (t->properties->rank == 0 || pos != nullptr) &&
      flatIndex(pos, t->properties->rank, t->properties->dimensions, offset) &&
      offset < t->length;
  if (typeOrZero(t) != type) return TALVEX_ERR_TYPE;
  if (!inRange) return TALVEX_ERR_DIMENSION;
  *element = static_cast<T *>(elementsOf(t)) + offset;
  return TALVEX_OK;
}

template <class T>
mint setElement(MTensor t, const mint *pos, mint type, T value) noexcept {
  T *element = nullptr;
  const mint rc = elementAt(t, pos, type, &element);
  if (rc != TALVEX_OK) return rc;
  if (t->data->shareCount > 1) {
    if (MTensor_makeDataUniqueCommon(t, TENSOR_MODE_TRUSTED) != TALVEX_OK) return TALVEX_ERR_MEMORY;
    (void)elementAt(t, pos, type, &element);  // the storage moved
  }
  *element = value;
  return TALVEX_OK;
}

template <class T>
mint getElement(MTensor t, const mint *pos, mint type, T *out) noexcept {
  T *element = nullptr;
  const mint rc = elementAt(t, pos, type, &element);
  if (rc != TALVEX_OK) return rc;
  if (out == nullptr) return TALVEX_ERR_DIMENSION;
  *out = *element;
  return TALVEX_OK;
}

mint tensorSetInteger(MTensor t, const mint *pos, mint value) noexcept {
  return setElement(t, pos, TALVEX_TYPE_INTEGER, value);
}
mint tensorSetReal(MTensor t, const mint *pos, mreal value) noexcept {
  return setElement(t, pos, TALVEX_TYPE_REAL, value);
}
mint tensorSetComplex(MTensor t, const mint *pos, mcomplex value) noexcept {
  return setElement(t, pos, TALVEX_TYPE_COMPLEX, value);
}
mint tensorGetInteger(MTensor t, const mint *pos, mint *out) noexcept {
  return getElement(t, pos, TALVEX_TYPE_INTEGER, out);
}
mint tensorGetReal(MTensor t, const mint *pos, mreal *out) noexcept {
  return getElement(t, pos, TALVEX_TYPE_REAL, out);
}
mint tensorGetComplex(MTensor t, const mint *pos, mcomplex *out) noexcept {
  return getElement(t, pos, TALVEX_TYPE_COMPLEX, out);
}

// Sub-block offset of the leading k positions: flat index times the
// product of the remaining extents. False as well when the block does not
// lie within the tensor's length (no elements after a failed resize).
bool subBlockOffset(MTensor t, const mint *pos, mint k, mint &offset, mint &blockLength) noexcept {
  const mint *dims = t->properties->dimensions;
  mint index = 0;
  if (k > 0 && (pos == nullptr || !flatIndex(pos, k, dims, index))) return false;
  // Saturated: extents after a zero may multiply past 32 bits.
  std::int64_t block = 1;
  for (mint i = k; i < t->properties->rank; ++i) {
    block *= dims[i];
    if (block > talvex::tensor::kMintMax) block = talvex::tensor::kMintMax;
  }
  if ((std::int64_t{index} + 1) * block > t->length) return false;
  blockLength = static_cast<mint>(block);
  offset = index * blockLength;
  return true;
}

// ---- slot 10 ----
// Copies the source into the sub-block of the target selected by k leading
// positions. 2 when k is negative or not target rank - source rank; 1 when
// the element types differ; 3 when the trailing extents differ or a
// position is out of range.
mint tensorSetSubTensor(MTensor target, MTensor source, const mint *pos, mint k) noexcept {
  if (target == nullptr || source == nullptr) return TALVEX_ERR_TYPE;
  if (k < 0 || k != rankOrZero(target) - rankOrZero(source)) return TALVEX_ERR_RANK;
  if (typeOrZero(target) != typeOrZero(source) || !creatableType(typeOrZero(target))) return TALVEX_ERR_TYPE;
  const mint *tdims = target->properties->dimensions;
  const mint *sdims = source->properties->dimensions;
  for (mint i = 0; i < rankOrZero(source); ++i)
    if (tdims[k + i] != sdims[i]) return TALVEX_ERR_DIMENSION;
  mint offset = 0;
  mint blockLength = 0;
  if (!subBlockOffset(target, pos, k, offset, blockLength)) return TALVEX_ERR_DIMENSION;
  if (source->length == 0) return TALVEX_OK;
  if (MTensor_makeDataUniqueCommon(target, TENSOR_MODE_TRUSTED) != TALVEX_OK)
    return TALVEX_ERR_MEMORY;
  const std::size_t size = static_cast<std::size_t>(elementSize(typeOrZero(target)));
  // memmove: a tensor may be written into itself (k = 0).
  std::memmove(static_cast<unsigned char *>(elementsOf(target)) + size * offset,
               elementsOf(source), size * static_cast<std::size_t>(source->length));
  return TALVEX_OK;
}

// ---- slot 14 ----
// Extracts the sub-block selected by k leading positions into *out
// (resized when it exists, created otherwise). k = 0 hands back the source
// itself. 2 for k outside 0..rank, 3 for a position out of range, 5 when
// the result cannot be created, or the resize code of the tensor core.
mint tensorGetSubTensor(MTensor source, const mint *pos, mint k, MTensor *out) noexcept {
  if (source == nullptr || out == nullptr) return TALVEX_ERR_TYPE;
  if (k < 0 || k > rankOrZero(source)) return TALVEX_ERR_RANK;
  if (k == 0) {
    *out = source;
    return TALVEX_OK;
  }
  mint offset = 0;
  mint blockLength = 0;
  if (!subBlockOffset(source, pos, k, offset, blockLength)) return TALVEX_ERR_DIMENSION;
  const mint type = typeOrZero(source);
  const mint rank = rankOrZero(source) - k;
  const mint *dims = source->properties->dimensions + k;
  // A variable that held another tensor answers the tensor core's resize
  // code, an empty one or one holding the source 5.
  const bool resized = *out != nullptr && *out != source;
  talvex::tensor::ResultSlot slot(out, resized ? talvex::tensor::kTensorCoreCodes
                                                : talvex::tensor::kSharedCodes);
  if (const mint rc = slot.allocate(type, rank, dims); rc != TALVEX_OK) return rc;
  if (blockLength > 0) {
    const std::size_t size = static_cast<std::size_t>(elementSize(type));
    std::memcpy(elementsOf(slot.tensor()),
                static_cast<const unsigned char *>(elementsOf(source)) + size * offset,
                size * static_cast<std::size_t>(blockLength));
  }
  return slot.commit();
}

// ---- slots 15 to 21: inspection ----
mint tensorRank(MTensor t) noexcept { return rankOrZero(t); }
mint *tensorDimensions(MTensor t) noexcept {
  return t == nullptr ? nullptr : t->properties->dimensions;
}
mint tensorType(MTensor t) noexcept { return typeOrZero(t); }
mint tensorLength(MTensor t) noexcept { return t == nullptr ? 0 : t->length; }
void *tensorIntegerData(MTensor t) noexcept {
  return typeOrZero(t) == TALVEX_TYPE_INTEGER ? elementsOf(t) : nullptr;
}
void *tensorRealData(MTensor t) noexcept {
  return typeOrZero(t) == TALVEX_TYPE_REAL ? elementsOf(t) : nullptr;
}
void *tensorComplexData(MTensor t) noexcept {
  return typeOrZero(t) == TALVEX_TYPE_COMPLEX ? elementsOf(t) : nullptr;
}

// ---- slots 22 to 26 ----
void spareD() noexcept {}
mint abortPoll() noexcept { return support::abortRequested("In DLLFunction") ? 1 : 0; }
mint spareE() noexcept { return 0; }
mint spareF() noexcept { return 0; }
mint spareG() noexcept { return TALVEX_ERR_UNAVAILABLE; }

}  // namespace

void fillHostCallbacks(TalvexHostCallbacks *cb) noexcept {
  // Designated initialisers must follow field order: a second statement of
  // the slot order, checked by the compiler.
  *cb = TalvexHostCallbacks{
      .releaseBlock = releaseBlock,
      .tensorNew = tensorNew,
      .tensorFree = tensorFree,
      .tensorClone = tensorClone,
      .spareA = spareA,
      .spareB = spareB,
      .spareC = spareC,
      .tensorSetInteger = tensorSetInteger,
      .tensorSetReal = tensorSetReal,
      .tensorSetComplex = tensorSetComplex,
      .tensorSetSubTensor = tensorSetSubTensor,
      .tensorGetInteger = tensorGetInteger,
      .tensorGetReal = tensorGetReal,
      .tensorGetComplex = tensorGetComplex,
      .tensorGetSubTensor = tensorGetSubTensor,
      .tensorRank = tensorRank,
      .tensorDimensions = tensorDimensions,
      .tensorType = tensorType,
      .tensorLength = tensorLength,
      .tensorIntegerData = tensorIntegerData,
      .tensorRealData = tensorRealData,
      .tensorComplexData = tensorComplexData,
      .spareD = spareD,
      .abortPoll = abortPoll,
      .spareE = spareE,
      .spareF = spareF,
      .spareG = spareG,
  };
}

}  // namespace talvex::host
