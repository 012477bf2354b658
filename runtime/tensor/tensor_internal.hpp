// Shared inside the tensor core: the empty data block, the error hook and
// the storage primitives beneath the exported allocation routines.
//
// Attach and detach always compare a block with the empty data block first:
// its share count is never changed and it is never freed.
#pragma once

#include <cstddef>
#include <cstdint>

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

// A block of `bytes` uninitialised bytes with share count 0 (the caller
// attaches it), the empty data block for 0 bytes, null without memory.
// Up to kInlineElementBytes the elements live in the block's own
// allocation, right after its header: a small tensor costs one allocation
// for its storage, not two.
DataBlock *DataBlock_new(umint bytes) noexcept;
inline constexpr umint kInlineElementBytes = 1024;
inline constexpr std::size_t kDataBlockHeader = (sizeof(DataBlock) + 15) & ~std::size_t{15};
// A block whose array lives elsewhere still owns the byte at the inline
// position (it is allocated one byte longer than the header), so no other
// allocation can start there and the address test below cannot be fooled.
inline constexpr std::size_t kSeparateBlockBytes = kDataBlockHeader + 1;
inline bool elementsInline(const DataBlock *b) noexcept {
  return b->elements == reinterpret_cast<const unsigned char *>(b) + kDataBlockHeader;
}
// Frees the block's element array unless it lives in the block itself.
void releaseElements(DataBlock *block) noexcept;
// Frees a block that was never attached (share count 0); ignores the empty
// data block.
void DataBlock_discard(DataBlock *block) noexcept;
// Stores the block in the tensor and counts the new owner.
void DataBlock_attach(MTensor tensor, DataBlock *block) noexcept;
// Clears the tensor's data field; the last owner frees the block.
void DataBlock_release(MTensor tensor) noexcept;

// Storage for `count` elements of `type`; sets the type (and the detail
// record) but neither length nor shape. 0, 401 or 403. After a 403 during
// reallocation the tensor has no data block and length 0, so that a later
// allocation of any shape allocates afresh.
[[nodiscard]] mint MTensor_assignStorage(MTensor tensor, mint count, mint type, mint rank,
                                         mint mode) noexcept;
// A tensor's record, properties and (up to kInlineRank extents) dimensions
// array are one allocation, made by MTensor_new and freed by MTensor_delete.
inline constexpr mint kInlineRank = 4;
struct TensorAllocation {
  MTensorRecord record;
  TensorProperty properties;
  mint dimensions[kInlineRank];
};
inline mint *inlineDimensions(MTensor t) noexcept {
  return reinterpret_cast<TensorAllocation *>(t)->dimensions;
}
// Frees the tensor's dimensions array unless it is the inline one, and
// leaves the field null.
void releaseDimensions(MTensor tensor) noexcept;

// Makes the dimensions array hold at least `rank` entries (nothing for rank
// 0). False without memory, with the tensor unchanged.
[[nodiscard]] bool reserveDimensions(MTensor tensor, mint rank) noexcept;
// Stores rank, extents and length (computed when length is 0; 1 for rank
// 0) into a dimensions array already reserved for `rank`; cannot fail.
void storeDimensions(MTensor tensor, mint rank, const mint *dimensions, mint length) noexcept;
// Reserves, then stores rank, extents and length (computed when length is 0; 1 for rank
// 0). 0, or 403 when the dimensions array cannot grow (tensor unchanged).
// `dimensions` may be the tensor's own array.
[[nodiscard]] mint MTensor_setDimensions(MTensor tensor, mint rank, const mint *dimensions,
                                         mint length) noexcept;


}  // namespace talvex::tensor
