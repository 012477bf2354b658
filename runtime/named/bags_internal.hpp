// Bags: growable, append-only sequences of scalars of one element type.
//
// Invariants: a bag's elements live in a chain of chunks of exactly
// kBagChunkElements elements each; only the newest chunk may be partly
// filled. Chunks are never moved or freed while the bag lives, so element
// addresses stay stable and an append never copies what is already there.
// With no chunk, cursor and chunk end are both null.
#pragma once

#include <cstddef>

#include "runtime/named/named.h"
#include "runtime/tensor/tensor.h"

namespace talvex::named {

inline constexpr mint kBagChunkElements = 1024;

// A header of two words followed directly by chunk-bytes of elements, all
// in one block from the aligned allocator.
struct BagChunk {
  unsigned char *elements;  // points just past this header
  BagChunk *next;           // null for the newest chunk
};
static_assert(sizeof(BagChunk) == 2 * sizeof(void *));

struct Bag {
  BagChunk *first;         // null while the bag is empty
  BagChunk **tail;         // link field that receives the next chunk
  mint chunkCount;
  unsigned char *cursor;   // next free byte of the newest chunk
  unsigned char *chunkEnd; // end of the newest chunk's element area
  mint elementSize;        // 4, 8 or 16
  mint chunkBytes;         // elementSize * kBagChunkElements
  mint type;               // element type code, 2..4
};
static_assert(offsetof(Bag, tail) == 1 * sizeof(void *));
static_assert(offsetof(Bag, chunkCount) == 2 * sizeof(void *));

// One per library-data record, hanging from its scratch state; created by
// the first "Bag" and kept (emptied) across scratch releases.
struct BagStore {
  mint capacity;  // entries of `bags`
  mint last;      // number of the newest bag; -1 when there is none
  Bag **bags;     // unused entries are null
};

// A new empty bag of type 2, 3 or 4; null for another type or without memory.
[[nodiscard]] Bag *bagNew(mint type) noexcept;
// Frees every chunk and the bag; null is ignored.
void bagDelete(Bag *bag) noexcept;
// Number of elements held.
mint bagLength(const Bag *bag) noexcept;
// Appends n elements (n * elementSize bytes) from a contiguous array. Either
// all are appended or none: 0; 5 when a chunk cannot be allocated; 4 when the
// length would no longer fit in a mint.
[[nodiscard]] mint bagAppend(Bag *bag, const void *values, mint n) noexcept;
// Appends one element, in place when the newest chunk has room; codes as
// bagAppend.
[[nodiscard]] inline mint bagAppendOne(Bag *bag, const void *value) noexcept {
  if (bag->cursor != nullptr && bag->chunkEnd - bag->cursor >= bag->elementSize) {
    unsigned char *to = bag->cursor;
    const auto *from = static_cast<const unsigned char *>(value);
    for (mint k = 0; k < bag->elementSize; ++k) to[k] = from[k];
    bag->cursor += bag->elementSize;
    return TALVEX_OK;
  }
  return bagAppend(bag, value, 1);
}
// Copies element i (0-based) to `out`: true, or false for i outside the bag.
bool bagElement(const Bag *bag, mint i, void *out) noexcept;
// Copies all elements into *result, allocated (or reshaped) as a rank-1
// tensor of the bag's type and length. 0, or the allocation code (401, 403).
[[nodiscard]] mint bagToTensor(const Bag *bag, MTensor *result) noexcept;

// The bag numbered `number` of the record's store, or null when the record
// has no store or no such bag.
Bag *bagOfRecord(TalvexLibraryData *libData, mint number) noexcept;

}  // namespace talvex::named
