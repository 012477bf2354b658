// Shared inside the tensor core: the empty data block, the error hook and
// the storage primitives beneath the exported allocation routines.
//
// Attach and detach always compare a block with the empty data block first:
// its share count is never changed and it is never freed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/support/alloc.hpp"
#include "runtime/support/sync.hpp"
#include "runtime/tensor/tensor.h"
#include "runtime/tensor/tensor_access.hpp"

namespace talvex::tensor {

// The process-wide empty data block: no elements, capacity 0, share count 1.
// Static storage, so that it exists even before start-up; start-up phase 1
// sets it up (tensorCoreInitialize).
extern DataBlock gEmptyDataBlock;
inline DataBlock *emptyDataBlock() noexcept { return &gEmptyDataBlock; }

// Holds the calling thread's rank-zero tensor set; created in phase 1.
extern sys::SlotKey *gRankZeroKey;

// Counts below this cannot overflow a 32-bit byte size (16 * 65535 < 2^32).
inline constexpr mint kByteCheckThreshold = 65536;

// Called when an element count or byte size overflows, before the failure
// code is answered. Has no effect; a place for a debugger breakpoint.
void errorHook() noexcept;

// Every data block but the empty one is a BlockHeader: the public record,
// then what freeing it takes. A block either opens an allocation of its own
// or is the one a tensor's allocation carries (TensorAllocation::own); its
// array lives in the `room` bytes right after the header, or apart.
enum BlockHome : mint {
  kBlockOwnAllocation = 0,  // freed with its last owner
  kBlockInTensor = 1,       // kept for its tensor when the last owner lets go
  kBlockInDeletedTensor = 2 // its tensor is deleted: the last owner frees it all
};
struct alignas(16) BlockHeader {
  DataBlock block;
  umint room;  // bytes of array space right after the header; 0 for none
  mint home;   // a BlockHome
};
static_assert(sizeof(BlockHeader) % 16 == 0, "an array after the header stays aligned");
inline BlockHeader *headerOf(DataBlock *b) noexcept { return reinterpret_cast<BlockHeader *>(b); }
inline const BlockHeader *headerOf(const DataBlock *b) noexcept {
  return reinterpret_cast<const BlockHeader *>(b);
}
inline unsigned char *inlineArray(DataBlock *b) noexcept {
  return reinterpret_cast<unsigned char *>(b) + sizeof(BlockHeader);
}
// With room, the header's allocation reaches past its inline array's start,
// so no array of its own can begin there.
inline bool elementsInline(const DataBlock *b) noexcept {
  return headerOf(b)->room != 0 &&
         b->elements == reinterpret_cast<const unsigned char *>(b) + sizeof(BlockHeader);
}
// Arrays up to this size live inside their block.
inline constexpr umint kInlineElementBytes = 1024;

// A free-standing block of `bytes` uninitialised bytes with share count 0
// (the caller attaches it), the empty data block for 0 bytes, null without
// memory.
DataBlock *DataBlock_new(umint bytes) noexcept;
// Frees or gives back a block no tensor holds any more (share count 0);
// ignores the empty data block.
void DataBlock_discard(DataBlock *block) noexcept;
// Stores the block in the tensor and counts the new owner.
inline void DataBlock_attach(MTensor tensor, DataBlock *block) noexcept {
  tensor->data = block;
  if (block != nullptr && block != emptyDataBlock()) ++block->shareCount;
}
// Clears the tensor's data field; the last owner frees the block.
inline void DataBlock_release(MTensor tensor) noexcept {
  DataBlock *b = tensor->data;
  tensor->data = nullptr;
  if (b == nullptr || b == emptyDataBlock()) return;
  if (--b->shareCount <= 0) DataBlock_discard(b);
}

// Storage for `count` elements of `type`; sets the type (and the detail
// record) but neither length nor shape. 0, 401 or 403. After a 403 during
// reallocation the tensor has no data block and length 0, so that a later
// allocation of any shape allocates afresh.
[[nodiscard]] mint MTensor_assignStorage(MTensor tensor, mint count, mint type, mint rank,
                                         mint mode) noexcept;
// A tensor's record, properties, up to kInlineRank extents and its own data
// block with `own.room` bytes of array space are one allocation, made when
// the tensor is created. It lives until the tensor is deleted and no tensor
// holds the own block any more, so a small tensor costs one allocation, and
// the own block is reused whenever the tensor needs fresh storage while no
// other tensor shares it.
inline constexpr mint kInlineRank = 4;
struct TensorAllocation {
  MTensorRecord record;
  TensorProperty properties;
  mint dimensions[kInlineRank];
  BlockHeader own;
};
static_assert(offsetof(TensorAllocation, own) % 16 == 0 &&
                  sizeof(TensorAllocation) == offsetof(TensorAllocation, own) + sizeof(BlockHeader),
              "the own block's array starts right after the allocation's fixed part, aligned");
// Array space of a tensor made without a known shape: any one scalar.
inline constexpr umint kDefaultRoom = 16;
inline TensorAllocation *allocationOf(MTensor t) noexcept {
  return reinterpret_cast<TensorAllocation *>(t);
}
inline mint *inlineDimensions(MTensor t) noexcept { return allocationOf(t)->dimensions; }
inline DataBlock *ownBlock(MTensor t) noexcept { return &allocationOf(t)->own.block; }
// An empty tensor whose own block has `room` bytes of array space; null
// without memory.
inline MTensor newTensor(umint room) noexcept {
  auto *a = static_cast<TensorAllocation *>(mem::allocate(sizeof(TensorAllocation) + room));
  if (a == nullptr) return nullptr;
  static_assert(offsetof(TensorAllocation, record) == 0, "the record opens its allocation");
  a->record.data = nullptr;
  a->record.properties = &a->properties;
  a->record.length = 0;
  a->properties = TensorProperty{};
  a->own.block = DataBlock{nullptr, 0, 0};
  a->own.room = room;
  a->own.home = kBlockInTensor;
  return &a->record;
}
// DataBlock_new for tensor t: its own block when no tensor holds that one
// (no further allocation when the array fits its room).
inline DataBlock *freshBlockFor(MTensor t, umint bytes) noexcept {
  if (bytes == 0) return emptyDataBlock();
  DataBlock *own = ownBlock(t);
  if (own->shareCount != 0) return DataBlock_new(bytes);
  own->elements = bytes <= headerOf(own)->room ? inlineArray(own) : mem::allocate(bytes);
  if (own->elements == nullptr) return nullptr;
  own->capacity = bytes;
  return own;
}
// Frees the tensor's dimensions array unless it is the inline one, and
// leaves the field null.
inline void releaseDimensions(MTensor t) noexcept {
  TensorProperty *p = t->properties;
  if (p->dimensions != inlineDimensions(t)) mem::release(p->dimensions);
  p->dimensions = nullptr;
}

// Makes the dimensions array hold at least `rank` entries (nothing for rank
// 0). False without memory, with the tensor unchanged.
[[nodiscard]] bool growDimensions(MTensor tensor, mint rank) noexcept;
[[nodiscard]] inline bool reserveDimensions(MTensor t, mint rank) noexcept {
  TensorProperty *p = t->properties;
  mint *own = inlineDimensions(t);
  if (rank <= kInlineRank && (p->dimensions == nullptr || p->dimensions == own)) {
    if (rank > 0) p->dimensions = own;  // no extents to carry over
    return true;
  }
  return growDimensions(t, rank);
}
// Stores rank, extents and length (computed when length is 0; 1 for rank
// 0) into a dimensions array already reserved for `rank`; cannot fail.
inline void storeDimensions(MTensor t, mint rank, const mint *dimensions, mint length) noexcept {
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
// Reserves, then stores rank, extents and length (computed when length is 0; 1 for rank
// 0). 0, or 403 when the dimensions array cannot grow (tensor unchanged).
// `dimensions` may be the tensor's own array.
[[nodiscard]] mint MTensor_setDimensions(MTensor tensor, mint rank, const mint *dimensions,
                                         mint length) noexcept;


}  // namespace talvex::tensor
