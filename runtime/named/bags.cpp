// Bags and the bag store of a library-data record, with the named
// operations "Bag", "StuffBagScalar", "StuffBag" and "BagPart".
//
// Appends allocate every chunk they need before copying anything, so a
// failed append leaves the bag as it was. Bag numbers restart at 0 after
// each scratch release; the store and its array survive until the record
// is freed.
#include <cstdint>
#include <cstring>

#include "runtime/named/bags_internal.hpp"
#include "runtime/named/handler_args.hpp"
#include "runtime/named/named_internal.hpp"
#include "runtime/named/named_startup.hpp"
#include "runtime/named/sorting.hpp"
#include "runtime/support/alloc.hpp"
#include "runtime/support/scratch_state.hpp"
#include "runtime/tensor/result_slot.hpp"
#include "runtime/tensor/tensor_access.hpp"
#include "runtime/tensor/tensor_parts.hpp"

namespace talvex::named {

using ::talvex::named::args::mintAt;
using ::talvex::named::args::tensorAt;
namespace {

BagChunk *chunkNew(mint chunkBytes) noexcept {
  auto *chunk = static_cast<BagChunk *>(mem::allocate(sizeof(BagChunk) + chunkBytes));
  if (chunk == nullptr) return nullptr;
  chunk->elements = reinterpret_cast<unsigned char *>(chunk + 1);
  chunk->next = nullptr;
  return chunk;
}

void freeChain(BagChunk *chunk) noexcept {
  while (chunk != nullptr) {
    BagChunk *next = chunk->next;
    mem::release(chunk);
    chunk = next;
  }
}

// Links a chunk at the tail and makes it the newest.
void linkChunk(Bag *bag, BagChunk *chunk) noexcept {
  *bag->tail = chunk;
  bag->tail = &chunk->next;
  bag->cursor = chunk->elements;
  bag->chunkEnd = chunk->elements + bag->chunkBytes;
  ++bag->chunkCount;
}

void releaseStoreBags(BagStore *store) noexcept {
  for (mint i = 0; i <= store->last; ++i) {
    bagDelete(store->bags[i]);
    store->bags[i] = nullptr;
  }
  store->last = -1;
}

}  // namespace

Bag *bagNew(mint type) noexcept {
  if (!tensor::creatableType(type)) return nullptr;
  auto *bag = static_cast<Bag *>(mem::allocateZeroed(sizeof(Bag)));
  if (bag == nullptr) return nullptr;
  bag->tail = &bag->first;
  bag->elementSize = tensor::kScalarSizeTable[type];
  bag->chunkBytes = bag->elementSize * kBagChunkElements;
  bag->type = type;
  return bag;
}

void bagDelete(Bag *bag) noexcept {
  if (bag == nullptr) return;
  freeChain(bag->first);
  mem::release(bag);
}

mint bagLength(const Bag *bag) noexcept {
  if (bag->chunkCount == 0) return 0;
  // 64-bit, since a 32-bit process can hold more than 2^31 bytes of chunks.
  const std::int64_t unused = bag->chunkEnd - bag->cursor;
  const std::int64_t bytes = std::int64_t{bag->chunkBytes} * bag->chunkCount - unused;
  return static_cast<mint>(bytes / bag->elementSize);
}

mint bagAppend(Bag *bag, const void *values, mint n) noexcept {
  if (n <= 0) return TALVEX_OK;
  if (n > tensor::kMintMax - bagLength(bag)) return TALVEX_ERR_NUMERICAL;
  const std::uint64_t wide = static_cast<std::uint64_t>(n) * bag->elementSize;
  if (wide > SIZE_MAX) return TALVEX_ERR_MEMORY;  // more than the address space
  const std::size_t bytes = static_cast<std::size_t>(wide);
  const std::size_t room =
      bag->cursor == nullptr ? 0 : static_cast<std::size_t>(bag->chunkEnd - bag->cursor);
  const auto *from = static_cast<const unsigned char *>(values);
  // Fits into the newest chunk (possibly filling it exactly: the next
  // append then starts a new chunk).
  if (bytes <= room) {
    std::memcpy(bag->cursor, from, bytes);
    bag->cursor += bytes;
    return TALVEX_OK;
  }
  // Every new chunk first, so that a failure appends nothing.
  const std::size_t rest = bytes - room;
  const std::size_t chunkBytes = static_cast<std::size_t>(bag->chunkBytes);
  const std::size_t fresh = (rest + chunkBytes - 1) / chunkBytes;
  BagChunk *chain = nullptr;
  BagChunk **chainTail = &chain;
  for (std::size_t k = 0; k < fresh; ++k) {
    BagChunk *chunk = chunkNew(bag->chunkBytes);
    if (chunk == nullptr) {
      freeChain(chain);
      return TALVEX_ERR_MEMORY;
    }
    *chainTail = chunk;
    chainTail = &chunk->next;
  }
  if (room > 0) {
    std::memcpy(bag->cursor, from, room);
    from += room;
  }
  std::size_t left = rest;
  for (BagChunk *chunk = chain; chunk != nullptr;) {
    BagChunk *next = chunk->next;
    chunk->next = nullptr;
    linkChunk(bag, chunk);
    const std::size_t part = left < chunkBytes ? left : chunkBytes;
    std::memcpy(bag->cursor, from, part);
    bag->cursor += part;
    from += part;
    left -= part;
    chunk = next;
  }
  return TALVEX_OK;
}

bool bagElement(const Bag *bag, mint i, void *out) noexcept {
  if (i < 0 || i >= bagLength(bag)) return false;
  const BagChunk *chunk = bag->first;
  for (mint k = i / kBagChunkElements; k > 0; --k) chunk = chunk->next;
  std::memcpy(out,
              chunk->elements + static_cast<std::size_t>(i % kBagChunkElements) * bag->elementSize,
              static_cast<std::size_t>(bag->elementSize));
  return true;
}

mint bagToTensor(const Bag *bag, MTensor *result) noexcept {
  mint length = bagLength(bag);
  const mint rc = MTensor_allocateCommon(result, bag->type, 1, &length, TENSOR_MODE_CHECKED);
  if (rc != TALVEX_OK) return rc;
  auto *to = static_cast<unsigned char *>(tensor::elementsOf(*result));
  for (const BagChunk *chunk = bag->first; chunk != nullptr && length > 0; chunk = chunk->next) {
    const mint count = length < kBagChunkElements ? length : kBagChunkElements;
    const std::size_t bytes = static_cast<std::size_t>(count) * bag->elementSize;
    std::memcpy(to, chunk->elements, bytes);
    to += bytes;
    length -= count;
  }
  return TALVEX_OK;
}

Bag *bagOfRecord(TalvexLibraryData *libData, mint number) noexcept {
  TalvexScratchState *scratch = support::scratchStateOf(libData);
  if (scratch == nullptr) return nullptr;
  auto *store = static_cast<BagStore *>(scratch->bagStore);
  if (store == nullptr || number < 0 || number > store->last) return nullptr;
  return store->bags[number];
}

void releaseBags(void *bagStore) noexcept {
  if (bagStore == nullptr) return;
  releaseStoreBags(static_cast<BagStore *>(bagStore));
}

void releaseBagStore(void **bagStore) noexcept {
  if (*bagStore == nullptr) return;
  auto *store = static_cast<BagStore *>(*bagStore);
  releaseStoreBags(store);
  mem::release(store->bags);
  mem::release(store);
  *bagStore = nullptr;
}

// "Bag" (type) -> mint bag number. 0; 1 for a type other than 2, 3, 4;
// 5 without memory; 12 for an argument count other than 1 or no record.
mint handleBag(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept {
  if (argc != 1) return TALVEX_NAMED_ERR_ARGUMENTS;
  TalvexScratchState *scratch = support::scratchStateOf(libData);
  if (scratch == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  const mint type = mintAt(args, 0);
  if (!tensor::creatableType(type)) return TALVEX_ERR_TYPE;
  auto *store = static_cast<BagStore *>(scratch->bagStore);
  if (store == nullptr) {
    store = static_cast<BagStore *>(mem::allocateZeroed(sizeof(BagStore)));
    if (store == nullptr) return TALVEX_ERR_MEMORY;
    store->last = -1;
    scratch->bagStore = store;
  }
  const mint number = store->last + 1;
  if (number >= store->capacity) {
    mint capacity = store->capacity == 0 ? 1 : store->capacity;
    while (capacity <= number) capacity *= 2;
    auto **grown = static_cast<Bag **>(mem::allocateZeroed(sizeof(Bag *) * capacity));
    if (grown == nullptr) return TALVEX_ERR_MEMORY;
    for (mint i = 0; i < store->capacity; ++i) grown[i] = store->bags[i];
    mem::release(store->bags);
    store->bags = grown;
    store->capacity = capacity;
  }
  // Entries above last are null after every release, so this is a new bag.
  Bag *bag = bagNew(type);
  if (bag == nullptr) return TALVEX_ERR_MEMORY;
  store->bags[number] = bag;
  store->last = number;
  *static_cast<mint *>(result) = number;
  return TALVEX_OK;
}

// "StuffBagScalar" (bag, value [, mint]) -> nothing. 0; 2 for a negative
// third argument; 5 without memory; 12 for fewer than two arguments or an
// unknown bag. Further arguments are ignored.
mint handleStuffBagScalar(TalvexLibraryData *libData, mint argc, void **args,
                           void *) noexcept {
  if (argc < 2) return TALVEX_NAMED_ERR_ARGUMENTS;
  if (argc >= 3 && mintAt(args, 2) < 0) return TALVEX_ERR_RANK;
  Bag *bag = bagOfRecord(libData, mintAt(args, 0));
  if (bag == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  return bagAppendOne(bag, args[1]);
}

// "StuffBag" (bag, T [, max rank]) -> nothing: appends T's elements in
// storage order. 0; 1 when T is not a tensor of the bag's type; 2 when T is
// deeper than the maximum rank; 4 when the bag would outgrow a mint; 5
// without memory; 12 for an argument count outside 2..3 or an unknown bag.
mint handleStuffBag(TalvexLibraryData *libData, mint argc, void **args, void *) noexcept {
  if (argc < 2 || argc > 3) return TALVEX_NAMED_ERR_ARGUMENTS;
  Bag *bag = bagOfRecord(libData, mintAt(args, 0));
  if (bag == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  MTensor t = tensorAt(args, 1);
  if (!tensorArgumentOk(t) || t->properties->type != bag->type) return TALVEX_ERR_TYPE;
  const mint maxRank = argc == 3 ? mintAt(args, 2) : TALVEX_MINT_MAX;
  if (t->properties->rank > maxRank) return TALVEX_ERR_RANK;
  return bagAppend(bag, tensor::elementsOf(t), t->length);
}

// "BagPart" (bag, kind [, data]) -> a scalar of the bag's type for kind 0,
// else a rank-1 tensor. 0; 4 for a specification that does not fit the
// bag; -1 for a kind outside 0..3; 5 without memory; 12 for an unknown bag
// or a wrong argument count (kind 2 needs two arguments, others three).
mint handleBagPart(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept {
  if (argc < 2) return TALVEX_NAMED_ERR_ARGUMENTS;
  Bag *bag = bagOfRecord(libData, mintAt(args, 0));
  if (bag == nullptr) return TALVEX_NAMED_ERR_ARGUMENTS;
  const mint kind = mintAt(args, 1);
  if (kind < parts::kSpecPosition || kind > parts::kSpecSpan) return -1;
  tensor::ResultSlot slot(result, tensor::kSharedCodes);
  if (kind == parts::kSpecAll)
    return slot.finish(slot.code(bagToTensor(bag, slot.target())));
  if (argc != 3) return TALVEX_NAMED_ERR_ARGUMENTS;
  const mint length = bagLength(bag);
  if (kind == parts::kSpecPosition) {
    mint p = mintAt(args, 2);
    if (p < 0) p += length + 1;
    if (p < 1 || p > length) return TALVEX_ERR_NUMERICAL;
    (void)bagElement(bag, p - 1, result);
    return TALVEX_OK;
  }
  // Lists and spans: gathered from a flat copy of the bag.
  MTensor all = nullptr;
  mint rc = bagToTensor(bag, &all);
  if (rc == TALVEX_OK) {
    void *spec = tensorAt(args, 2);
    rc = parts::extractPart(slot.target(), all, 1, &kind, &spec);
  }
  MTensor_delete(all);
  return slot.finish(slot.code(rc));
}

}  // namespace talvex::named
