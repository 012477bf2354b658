// Element storage of tensors: element and byte counts, data blocks and
// their share counts, and the allocation routines that give a tensor its
// type, shape and storage.
//
// Capacity rule: an array is kept while the needed size lies between the
// needed size and twice it, so repeated allocation of similar shapes does
// not touch the allocator. A switch between integer and non-integer element
// types frees and allocates afresh: no old contents are copied for nothing.
// Every failure leaves nothing half-built: either the tensor is unchanged,
// or (after a 403 in the middle of reallocation) it has no data block and
// length 0.
#include <cstring>
#include <limits>

#include "runtime/support/alloc.hpp"
#include "runtime/tensor/tensor_internal.hpp"

namespace mem = talvex::mem;
using namespace talvex::tensor;

namespace talvex::tensor {

bool countElements(mint rank, const mint *dimensions, mint *count) noexcept {
  if (!validRank(rank)) return false;
  if (rank > 0 && dimensions == nullptr) return false;
  std::int64_t product = 1;
  for (mint i = 0; i < rank; ++i) {
    const mint d = dimensions[i];
    if (d < 0) return false;
    product *= d;  // once 0, stays 0; otherwise checked before it can grow past 2^62
    if (product >= kMintMax) return false;
  }
  *count = static_cast<mint>(product);
  return true;
}

umint ByteCount_common(mint count, mint type, mint mode) noexcept {
  if (count == 0) return 0;
  const umint size = static_cast<umint>(elementSize(type));
  // Below the threshold the product fits whatever the type.
  if (count >= kByteCheckThreshold || count < 0) {
    const std::uint64_t exact = static_cast<std::uint64_t>(static_cast<std::uint32_t>(count)) * size;
    if (count < 0 || exact > 0xFFFFFFFFull) {
      if (mode == 0) errorHook();
      return 0;
    }
  }
  return static_cast<umint>(count) * size;
}

DataBlock *DataBlock_new(umint bytes) noexcept {
  if (bytes == 0) return emptyDataBlock();
  DataBlock *b;
  if (bytes <= kInlineElementBytes) {
    auto *raw = static_cast<unsigned char *>(mem::allocate(kDataBlockHeader + bytes));
    if (raw == nullptr) return nullptr;
    b = reinterpret_cast<DataBlock *>(raw);
    b->elements = raw + kDataBlockHeader;
  } else {
    b = static_cast<DataBlock *>(mem::allocate(kSeparateBlockBytes));
    if (b == nullptr) return nullptr;
    b->elements = mem::allocate(bytes);
    if (b->elements == nullptr) {
      mem::release(b);
      return nullptr;
    }
  }
  b->capacity = bytes;
  b->shareCount = 0;
  return b;
}

void releaseElements(DataBlock *block) noexcept {
  if (!elementsInline(block)) mem::release(block->elements);
  block->elements = nullptr;
}

void DataBlock_discard(DataBlock *block) noexcept {
  if (block == nullptr || block == emptyDataBlock()) return;
  releaseElements(block);
  mem::release(block);
}

void DataBlock_attach(MTensor tensor, DataBlock *block) noexcept {
  tensor->data = block;
  if (block != nullptr && block != emptyDataBlock()) ++block->shareCount;
}

void DataBlock_release(MTensor tensor) noexcept {
  DataBlock *b = tensor->data;
  tensor->data = nullptr;
  if (b == nullptr || b == emptyDataBlock()) return;
  if (--b->shareCount <= 0) DataBlock_discard(b);
}

namespace {

// The detail bound of an integer tensor: 2^31 - 96, exactly representable.
constexpr mreal kIntegerBound = 2147483552.0;
constexpr mreal kInfinity = std::numeric_limits<mreal>::infinity();

inline bool sameExtents(mint n, const mint *a, const mint *b) noexcept {
  for (mint i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Assigning an element type resets the detail record's bound and bits.
void setType(MTensor t, mint type) noexcept {
  TensorProperty *p = t->properties;
  p->type = type;
  if (p->detail != nullptr) {
    p->detail->bound = type == TALVEX_TYPE_INTEGER ? kIntegerBound : -kInfinity;
    p->detail->bits = 32;
  }
}

// Storage is gone: the tensor has no usable elements until allocated again.
mint storageLost(MTensor t) noexcept {
  DataBlock_release(t);
  t->length = 0;
  return TENSOR_ERR_SIZE;
}

}  // namespace

mint MTensor_assignStorage(MTensor t, mint count, mint type, mint rank, mint mode) noexcept {
  if (!validRank(rank)) return TENSOR_ERR_RANK;
  umint bytes = 0;
  if (count != 0) {
    bytes = ByteCount_common(count, type, mode);
    if (bytes == 0) return TENSOR_ERR_SIZE;
  }
  DataBlock *b = t->data;
  if (b != nullptr) {
    if (b == emptyDataBlock() || b->shareCount > 1 || bytes == 0) {
      DataBlock_release(t);
    } else if ((t->properties->type == TALVEX_TYPE_INTEGER) != (type == TALVEX_TYPE_INTEGER)) {
      releaseElements(b);
      b->elements = mem::allocate(bytes);
      b->capacity = b->elements == nullptr ? 0 : bytes;
      if (b->elements == nullptr) return storageLost(t);
    } else if (elementsInline(b) && bytes <= b->capacity) {
      // An array inside the block gives nothing back by moving: it shrinks
      // where it is.
      if (static_cast<std::uint64_t>(b->capacity) > 2 * static_cast<std::uint64_t>(bytes))
        b->capacity = bytes;
    } else if (bytes > b->capacity ||
               static_cast<std::uint64_t>(b->capacity) > 2 * static_cast<std::uint64_t>(bytes)) {
      void *grown;
      if (elementsInline(b)) {
        // An array inside the block cannot grow: the contents move to one
        // of their own, as a reallocation would move them.
        grown = mem::allocate(bytes);
        if (grown != nullptr) std::memcpy(grown, b->elements, b->capacity);
      } else {
        grown = mem::reallocate(b->elements, b->capacity, bytes);
      }
      if (grown == nullptr) return storageLost(t);  // the old array goes with the block
      b->elements = grown;
      b->capacity = bytes;
    }
  }
  if (t->data == nullptr) {
    DataBlock *fresh = DataBlock_new(bytes);
    if (fresh == nullptr) return storageLost(t);
    DataBlock_attach(t, fresh);
  }
  setType(t, type);
  return TALVEX_OK;
}

bool reserveDimensions(MTensor t, mint rank) noexcept {
  TensorProperty *p = t->properties;
  if (rank <= 0 || (p->dimensions != nullptr && rank <= p->rank)) return true;
  mint *own = inlineDimensions(t);
  if (p->dimensions == own && rank <= kInlineRank) return true;
  // A fresh array rather than a reallocation: the old one stays valid until
  // the extents have been copied out of it.
  mint *grown = rank <= kInlineRank
                    ? own
                    : static_cast<mint *>(mem::allocate(sizeof(mint) * static_cast<size_t>(rank)));
  if (grown == nullptr) return false;
  if (p->dimensions != nullptr && p->rank > 0)
    std::memcpy(grown, p->dimensions, sizeof(mint) * static_cast<size_t>(p->rank));
  releaseDimensions(t);
  p->dimensions = grown;
  return true;
}

void storeDimensions(MTensor t, mint rank, const mint *dimensions, mint length) noexcept {
  TensorProperty *p = t->properties;
  if (rank == 0) {
    releaseDimensions(t);
    p->rank = 0;
    t->length = 1;
    return;
  }
  if (length == 0) length = NumberOfElements_common(rank, dimensions, TENSOR_MODE_TRUSTED);
  // At most 32 extents: a loop, not a library call.
  if (p->dimensions != dimensions)
    for (mint i = 0; i < rank; ++i) p->dimensions[i] = dimensions[i];
  p->rank = rank;
  t->length = length;
}

mint MTensor_setDimensions(MTensor t, mint rank, const mint *dimensions, mint length) noexcept {
  TensorProperty *p = t->properties;
  if (!validRank(rank)) return TENSOR_ERR_RANK;
  if (rank == 0) {
    storeDimensions(t, 0, nullptr, 0);
    return TALVEX_OK;
  }
  if (dimensions == nullptr) return TENSOR_ERR_EXTENT;
  // The tensor's own array holds only p->rank extents.
  if (dimensions == p->dimensions && rank > p->rank) return TENSOR_ERR_RANK;
  // Copied out first: growing the array may free the one they came from.
  mint extents[TENSOR_MAX_RANK];
  std::memcpy(extents, dimensions, sizeof(mint) * static_cast<size_t>(rank));
  if (!reserveDimensions(t, rank)) return TENSOR_ERR_SIZE;
  storeDimensions(t, rank, extents, length);
  return TALVEX_OK;
}

}  // namespace talvex::tensor

extern "C" mint NumberOfElements_common(mint rank, const mint *dimensions, mint mode) noexcept {
  if (rank > 0 && dimensions == nullptr) {
    if (mode == 0) errorHook();
    return kMintMax;
  }
  mint product = 1;
  bool zeroSeen = false;
  for (mint i = 0; i < rank; ++i) {
    const mint d = dimensions[i];
    if (d == 0) zeroSeen = true;
    if (d < 0) {
      if (mode != 0) return kMintMax;
      errorHook();
    }
    const std::int64_t exact = std::int64_t{product} * d;
    const mint wrapped =
        static_cast<mint>(static_cast<std::uint32_t>(product) * static_cast<std::uint32_t>(d));
    if (!zeroSeen && exact != wrapped) {
      if (mode != 0) return kMintMax;
      errorHook();
    }
    product = wrapped;
  }
  return product;
}

extern "C" mint MTensor_allocateMemoryCommon(MTensor t, mint type, mint rank,
                                             const mint *dimensions, mint mode) noexcept {
  if (t == nullptr) return TENSOR_ERR_SIZE;
  if (!validRank(rank)) return TENSOR_ERR_RANK;
  if (!creatableType(type)) return TALVEX_ERR_TYPE;
  if (rank > 0 && dimensions == nullptr) return TENSOR_ERR_EXTENT;
  // A private copy of the extents: they may come from the tensor's own
  // dimensions array, which growing it frees.
  mint extents[TENSOR_MAX_RANK];
  bool negative = false;
  for (mint i = 0; i < rank; ++i) {
    extents[i] = dimensions[i];
    negative |= extents[i] < 0;
  }
  if (negative) return TENSOR_ERR_EXTENT;
  dimensions = rank > 0 ? extents : nullptr;

  TensorProperty *p = t->properties;
  mint count = 0;
  const bool counted = countElements(rank, dimensions, &count);
  mint rc;
  // The shortcut trusts the storage only when the length agrees with the
  // shape: after MTensor_resetDimensions, which leaves the length to its
  // caller, the block may be sized for another shape.
  if (counted && p->rank == rank && p->dimensions != nullptr && t->data != nullptr &&
      t->length == count && sameExtents(rank, p->dimensions, dimensions)) {
    // Same shape: at most the storage changes.
    if (t->data->elements == nullptr) {  // the empty block: no elements to hold
      setType(t, type);
      return TALVEX_OK;
    }
    if (p->type == type && t->data->shareCount == 1) return TALVEX_OK;
    rc = MTensor_assignStorage(t, count, type, rank, mode);
  } else {
    // Mode 0 callers vouch for their extents, but an overflow still must not
    // yield a tensor smaller than its shape: it is a 403 in either mode.
    if (!counted) {
      if (mode == 0) errorHook();
      rc = TENSOR_ERR_SIZE;
    } else if (!reserveDimensions(t, rank)) {
      rc = TENSOR_ERR_SIZE;
    } else {
      rc = MTensor_assignStorage(t, count, type, rank, mode);
      if (rc == TALVEX_OK) {
        storeDimensions(t, rank, dimensions, count);
      } else if (p->rank == 0 && p->dimensions != nullptr) {
        // A rank-zero tensor has no dimensions array: give back the one
        // reserved for the shape that could not be had.
        releaseDimensions(t);
      }
    }
  }
  if (rc == TENSOR_ERR_SIZE) errorHook();
  return rc;
}

extern "C" mint MTensor_allocateCommon(MTensor *tensor, mint type, mint rank,
                                       const mint *dimensions, mint mode) noexcept {
  if (tensor == nullptr) return TENSOR_ERR_SIZE;
  const bool created = *tensor == nullptr;
  if (created) {
    *tensor = MTensor_new();
    if (*tensor == nullptr) {
      errorHook();
      return TENSOR_ERR_SIZE;
    }
  }
  const mint rc = MTensor_allocateMemoryCommon(*tensor, type, rank, dimensions, mode);
  if (rc != TALVEX_OK && created) {
    MTensor_delete(*tensor);
    *tensor = nullptr;
  }
  return rc;
}

extern "C" MTensor MTensor_newAllocatedCommon(mint type, mint rank, const mint *dimensions,
                                              mint mode) noexcept {
  MTensor t = nullptr;
  return MTensor_allocateCommon(&t, type, rank, dimensions, mode) == TALVEX_OK ? t : nullptr;
}

namespace {

// Shared checks of the two array constructors: a creatable type, a valid
// shape whose element and byte counts fit. Answers the tensor with its
// dimensions array reserved, or null.
MTensor newForArray(mint type, mint rank, const mint *dimensions, mint *count,
                    umint *bytes) noexcept {
  if (!creatableType(type) || !validRank(rank)) return nullptr;
  if (!countElements(rank, dimensions, count)) {
    errorHook();
    return nullptr;
  }
  *bytes = ByteCount_common(*count, type, TENSOR_MODE_TRUSTED);
  if (*count != 0 && *bytes == 0) return nullptr;
  MTensor t = MTensor_new();
  if (t == nullptr) return nullptr;
  if (!reserveDimensions(t, rank)) {
    MTensor_delete(t);
    return nullptr;
  }
  return t;
}

// Shape and type of a tensor whose block is attached; cannot fail once the
// dimensions array has been reserved.
void finishArrayTensor(MTensor t, mint type, mint rank, const mint *dimensions,
                       mint count) noexcept {
  storeDimensions(t, rank, dimensions, count);
  setType(t, type);
}

}  // namespace

extern "C" MTensor MTensor_newUsingDataArray(mint type, mint rank, const mint *dimensions,
                                             void *array) noexcept {
  mint count = 0;
  umint bytes = 0;
  if (array == nullptr && rank >= 0 && rank <= TENSOR_MAX_RANK) {
    // Only a shape without elements may come without an array.
    if (!countElements(rank, dimensions, &count) || count != 0) return nullptr;
  }
  MTensor t = newForArray(type, rank, dimensions, &count, &bytes);
  if (t == nullptr) return nullptr;
  DataBlock *b = emptyDataBlock();
  if (bytes != 0) {
    // Allocated last: on any failure before this the caller keeps the array.
    b = static_cast<DataBlock *>(mem::allocate(kSeparateBlockBytes));
    if (b == nullptr) {
      MTensor_delete(t);
      return nullptr;
    }
    b->elements = array;
    b->capacity = bytes;
    b->shareCount = 0;
  }
  DataBlock_attach(t, b);
  finishArrayTensor(t, type, rank, dimensions, count);
  return t;
}

extern "C" MTensor MTensor_newCopyFromDataArray(mint type, mint rank, const mint *dimensions,
                                                const void *array) noexcept {
  mint count = 0;
  umint bytes = 0;
  if (countElements(rank, dimensions, &count) && count == 0) {
    // An empty tensor may only be empty in its last dimension.
    for (mint i = 0; i + 1 < rank; ++i)
      if (dimensions[i] < 1) return nullptr;
  }
  if (array == nullptr && count != 0) return nullptr;
  MTensor t = newForArray(type, rank, dimensions, &count, &bytes);
  if (t == nullptr) return nullptr;
  DataBlock *b = DataBlock_new(bytes);
  if (b == nullptr) {
    MTensor_delete(t);
    return nullptr;
  }
  DataBlock_attach(t, b);
  finishArrayTensor(t, type, rank, dimensions, count);
  if (bytes != 0) std::memcpy(b->elements, array, bytes);
  return t;
}

extern "C" MTensor MTensor_resetDimensions(MTensor t, mint rank, const mint *dimensions) noexcept {
  if (t == nullptr) return nullptr;
  TensorProperty *p = t->properties;
  if (dimensions == p->dimensions && rank == p->rank) return t;
  // The storage is untouched, so the length stays what it was: a shape
  // whose product differs is the caller's to reconcile, but never makes the
  // tensor claim more elements than its block holds.
  const mint length = t->length;
  if (MTensor_setDimensions(t, rank, dimensions, length) != TALVEX_OK) return nullptr;
  t->length = length;
  return t;
}

extern "C" void MTensor_reallocateAndCopyData(MTensor t) noexcept {
  if (t == nullptr || t->data == nullptr) return;  // no block: capacity 0, nothing to give back
  DataBlock *old = t->data;
  const umint bytes = ByteCount_common(t->length, t->properties->type, TENSOR_MODE_CHECKED);
  if (2 * static_cast<std::uint64_t>(bytes) + 100 >= old->capacity) return;
  // An array inside its block is trimmed by replacing the whole block.
  if (old->shareCount == 1 && bytes != 0 && !elementsInline(old)) {
    void *exact = mem::allocate(bytes);
    if (exact == nullptr) return;  // keep the oversized array: still correct
    std::memcpy(exact, old->elements, bytes);
    releaseElements(old);
    old->elements = exact;
    old->capacity = bytes;
    return;
  }
  DataBlock *fresh = DataBlock_new(bytes);
  if (fresh == nullptr) return;
  if (bytes != 0) std::memcpy(fresh->elements, old->elements, bytes);
  DataBlock_release(t);  // other owners keep the old block
  DataBlock_attach(t, fresh);
}

extern "C" mint MTensor_uniqueDataQ(MTensor t) noexcept {
  if (t == nullptr || t->data == nullptr || t->data == emptyDataBlock()) return 1;
  return t->data->shareCount == 1 ? 1 : 0;
}
