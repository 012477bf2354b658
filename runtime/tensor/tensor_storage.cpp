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
  const bool inside = bytes <= kInlineElementBytes;
  auto *h = static_cast<BlockHeader *>(mem::allocate(sizeof(BlockHeader) + (inside ? bytes : 0)));
  if (h == nullptr) return nullptr;
  h->room = inside ? bytes : 0;
  h->home = kBlockOwnAllocation;
  DataBlock *b = &h->block;
  b->elements = inside ? inlineArray(b) : mem::allocate(bytes);
  if (b->elements == nullptr) {
    mem::release(h);
    return nullptr;
  }
  b->capacity = bytes;
  b->shareCount = 0;
  return b;
}

void DataBlock_discard(DataBlock *block) noexcept {
  if (block == nullptr || block == emptyDataBlock()) return;
  if (!elementsInline(block)) mem::release(block->elements);
  BlockHeader *h = headerOf(block);
  switch (h->home) {
    case kBlockInTensor:  // ready for the tensor's next storage
      block->elements = nullptr;
      block->capacity = 0;
      break;
    case kBlockInDeletedTensor:
      mem::release(reinterpret_cast<unsigned char *>(h) - offsetof(TensorAllocation, own));
      break;
    default:
      mem::release(h);
      break;
  }
}

namespace {

// The room of a tensor made for an array of `bytes`: the array itself when
// it is small enough to live inside (rounded up to the allocator's granule,
// which the allocation spans anyway), else the default.
umint roomFor(umint bytes) noexcept {
  if (bytes > kInlineElementBytes) return kDefaultRoom;
  const umint rounded = (bytes + 15u) & ~15u;
  return rounded < kDefaultRoom ? kDefaultRoom : rounded;
}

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

// Gives a sole owner's block an array of `bytes` (nonzero) by the capacity
// rule; the leading contents survive when `keep` is set. Any size the
// block's own room holds is served there, without the allocator. False
// without memory; the block then holds its old array, or none.
bool resizeArray(DataBlock *b, umint bytes, bool keep) noexcept {
  const std::uint64_t twice = 2 * static_cast<std::uint64_t>(bytes);
  if (keep && bytes <= b->capacity && b->capacity <= twice) return true;
  const bool inside = elementsInline(b);
  if (bytes <= headerOf(b)->room) {
    if (!inside) {
      if (keep) std::memcpy(inlineArray(b), b->elements, bytes < b->capacity ? bytes : b->capacity);
      mem::release(b->elements);
      b->elements = inlineArray(b);
    }
    b->capacity = bytes;
    return true;
  }
  void *grown;
  if (!keep) {
    // Nothing to carry over: a fresh array, not a reallocation.
    if (!inside) mem::release(b->elements);
    b->elements = nullptr;
    b->capacity = 0;
    grown = mem::allocate(bytes);
  } else if (inside) {
    // Past the room: the contents move to an array of their own.
    grown = mem::allocate(bytes);
    if (grown != nullptr) std::memcpy(grown, b->elements, b->capacity);
  } else {
    grown = mem::reallocate(b->elements, b->capacity, bytes);
  }
  if (grown == nullptr) return false;
  b->elements = grown;
  b->capacity = bytes;
  return true;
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
    } else {
      const bool sameClass =
          (t->properties->type == TALVEX_TYPE_INTEGER) == (type == TALVEX_TYPE_INTEGER);
      // After a failure the old array goes with the block.
      if (!resizeArray(b, bytes, sameClass)) return storageLost(t);
    }
  }
  if (t->data == nullptr) {
    DataBlock *fresh = freshBlockFor(t, bytes);
    if (fresh == nullptr) return storageLost(t);
    DataBlock_attach(t, fresh);
  }
  setType(t, type);
  return TALVEX_OK;
}

bool growDimensions(MTensor t, mint rank) noexcept {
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

namespace {

// The argument checks of an allocation, in the order their codes rank:
// 401 rank, 1 type, 402 missing or negative extents, 403 a count that
// does not fit (mode 0 callers vouch for their extents, but an overflow
// still must not yield a tensor smaller than its shape). One pass over the
// extents; the count on success.
[[gnu::always_inline]] inline mint checkShape(mint type, mint rank, const mint *dimensions,
                                              mint mode, mint *count) noexcept {
  if (!validRank(rank)) return TENSOR_ERR_RANK;
  if (!creatableType(type)) return TALVEX_ERR_TYPE;
  if (rank > 0 && dimensions == nullptr) return TENSOR_ERR_EXTENT;
  bool negative = false, overflow = false;
  std::int64_t product = 1;
  for (mint i = 0; i < rank; ++i) {
    const mint d = dimensions[i];
    negative |= d < 0;
    product *= d;  // kept below 2^31 before each step, so it cannot wrap
    if (product >= kMintMax || product < 0) {
      overflow |= product >= kMintMax;
      product = 1;
    }
  }
  if (negative) return TENSOR_ERR_EXTENT;
  if (overflow) {
    if (mode == 0) errorHook();
    return TENSOR_ERR_SIZE;
  }
  *count = static_cast<mint>(product);
  return TALVEX_OK;
}

// A 403 calls the error hook before it is returned.
mint answer(mint rc) noexcept {
  if (rc == TENSOR_ERR_SIZE) errorHook();
  return rc;
}

}  // namespace

extern "C" mint MTensor_allocateMemoryCommon(MTensor t, mint type, mint rank,
                                             const mint *dimensions, mint mode) noexcept {
  if (t == nullptr) return TENSOR_ERR_SIZE;
  mint count = 0;
  mint rc = checkShape(type, rank, dimensions, mode, &count);
  if (rc != TALVEX_OK) return rc == TENSOR_ERR_SIZE ? answer(rc) : rc;
  TensorProperty *p = t->properties;
  // Extents taken from the tensor's own array are copied out first: growing
  // that array frees it.
  mint extents[TENSOR_MAX_RANK];
  const auto at = reinterpret_cast<std::uintptr_t>(dimensions);
  const auto own = reinterpret_cast<std::uintptr_t>(p->dimensions);
  if (rank > 0 && at >= own && at < own + sizeof(mint) * static_cast<std::size_t>(p->rank)) {
    std::memcpy(extents, dimensions, sizeof(mint) * static_cast<std::size_t>(rank));
    dimensions = extents;
  }
  // The shortcut trusts the storage only when the length agrees with the
  // shape: after MTensor_resetDimensions, which leaves the length to its
  // caller, the block may be sized for another shape.
  if (p->rank == rank && p->dimensions != nullptr && t->data != nullptr && t->length == count &&
      sameExtents(rank, p->dimensions, dimensions)) {
    // Same shape: at most the storage changes.
    if (t->data->elements == nullptr) {  // the empty block: no elements to hold
      setType(t, type);
      return TALVEX_OK;
    }
    if (p->type == type && t->data->shareCount == 1) return TALVEX_OK;
    return answer(MTensor_assignStorage(t, count, type, rank, mode));
  }
  if (!reserveDimensions(t, rank)) return answer(TENSOR_ERR_SIZE);
  rc = MTensor_assignStorage(t, count, type, rank, mode);
  if (rc == TALVEX_OK) {
    storeDimensions(t, rank, dimensions, count);
  } else if (p->rank == 0 && p->dimensions != nullptr) {
    // A rank-zero tensor has no dimensions array: give back the one
    // reserved for the shape that could not be had.
    releaseDimensions(t);
  }
  return answer(rc);
}

namespace {

// A tensor made for the shape: its own allocation holds a small array too,
// so the checks come first and nothing is made for a refused shape.
[[gnu::always_inline]] inline mint newForShape(MTensor *made, mint type, mint rank,
                                               const mint *dimensions, mint mode) noexcept {
  mint count = 0;
  const mint rc = checkShape(type, rank, dimensions, mode, &count);
  if (rc != TALVEX_OK) return rc == TENSOR_ERR_SIZE ? answer(rc) : rc;
  const umint bytes = ByteCount_common(count, type, mode);
  if (count != 0 && bytes == 0) return answer(TENSOR_ERR_SIZE);
  MTensor t = newTensor(roomFor(bytes));
  if (t == nullptr) return answer(TENSOR_ERR_SIZE);
  // Built field by field: a new tensor has no detail record, its extents
  // go into the record unless there are more than it holds, and its own
  // block is free, with room for any array small enough.
  TensorAllocation *a = allocationOf(t);
  if (rank > kInlineRank && !growDimensions(t, rank)) {
    MTensor_delete(t);
    return answer(TENSOR_ERR_SIZE);
  }
  DataBlock *block = emptyDataBlock();
  if (bytes != 0) {
    block = &a->own.block;
    block->elements = bytes <= a->own.room ? inlineArray(block) : mem::allocate(bytes);
    if (block->elements == nullptr) {
      MTensor_delete(t);
      return answer(TENSOR_ERR_SIZE);
    }
    block->capacity = bytes;
    block->shareCount = 1;
  }
  mint *extents = rank > kInlineRank ? a->properties.dimensions : a->dimensions;
  for (mint i = 0; i < rank; ++i) extents[i] = dimensions[i];
  a->properties.dimensions = rank > 0 ? extents : nullptr;
  a->properties.rank = rank;
  a->properties.type = type;
  a->record.length = rank > 0 ? count : 1;
  a->record.data = block;
  *made = t;
  return TALVEX_OK;
}

}  // namespace

extern "C" mint MTensor_allocateCommon(MTensor *tensor, mint type, mint rank,
                                       const mint *dimensions, mint mode) noexcept {
  if (tensor == nullptr) return TENSOR_ERR_SIZE;
  if (*tensor != nullptr) return MTensor_allocateMemoryCommon(*tensor, type, rank, dimensions, mode);
  return newForShape(tensor, type, rank, dimensions, mode);
}

extern "C" MTensor MTensor_newAllocatedCommon(mint type, mint rank, const mint *dimensions,
                                              mint mode) noexcept {
  MTensor t = nullptr;
  return newForShape(&t, type, rank, dimensions, mode) == TALVEX_OK ? t : nullptr;
}

namespace {

// Shared checks of the two array constructors: a creatable type, a valid
// shape whose element and byte counts fit. Answers the tensor with its
// dimensions array reserved, or null.
MTensor newForArray(mint type, mint rank, const mint *dimensions, mint *count,
                    umint *bytes, bool copies) noexcept {
  if (!creatableType(type) || !validRank(rank)) return nullptr;
  if (!countElements(rank, dimensions, count)) {
    errorHook();
    return nullptr;
  }
  *bytes = ByteCount_common(*count, type, TENSOR_MODE_TRUSTED);
  if (*count != 0 && *bytes == 0) return nullptr;
  // A copy of a small array lives in the tensor's own allocation; a taken-over
  // array needs no room.
  MTensor t = newTensor(copies ? roomFor(*bytes) : 0);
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
  MTensor t = newForArray(type, rank, dimensions, &count, &bytes, false);
  if (t == nullptr) return nullptr;
  // The tensor's own block takes the array over: nothing is allocated after
  // the tensor, so on any failure the caller keeps the array.
  DataBlock *b = emptyDataBlock();
  if (bytes != 0) {
    b = ownBlock(t);
    b->elements = array;
    b->capacity = bytes;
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
  MTensor t = newForArray(type, rank, dimensions, &count, &bytes, true);
  if (t == nullptr) return nullptr;
  DataBlock *b = freshBlockFor(t, bytes);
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
  // A sole owner trims its array where it is, unless the array lives inside
  // a block whose allocation would come back with it (a block of its own, or
  // one inside a deleted tensor): then the block is replaced.
  if (old->shareCount == 1 && bytes != 0 &&
      !(elementsInline(old) && headerOf(old)->home != kBlockInTensor)) {
    (void)resizeArray(old, bytes, true);  // without memory: the oversized array, still correct
    return;
  }
  DataBlock *fresh = freshBlockFor(t, bytes);
  if (fresh == nullptr) return;
  if (bytes != 0) std::memcpy(fresh->elements, old->elements, bytes);
  DataBlock_release(t);  // other owners keep the old block
  DataBlock_attach(t, fresh);
}

extern "C" mint MTensor_uniqueDataQ(MTensor t) noexcept {
  if (t == nullptr || t->data == nullptr || t->data == emptyDataBlock()) return 1;
  return t->data->shareCount == 1 ? 1 : 0;
}
