// The library-data record, its scratch state, and the service-table slots
// that lend scratch tensors and cells and look up machine functions.
// Invariants: a record's scratch state lives as long as the record; only the
// newest scratch tensor vector is ever reused; everything lent for one
// evaluation is released by releaseScratchState.
#include <cstddef>
#include <cstring>

#include "runtime/host/host.h"
#include "runtime/host/host_internal.hpp"
#include "runtime/named/named_startup.hpp"
#include "runtime/random/random_startup.hpp"
#include "runtime/support/alloc.hpp"
#include "runtime/support/scratch_state.hpp"
#include "runtime/support/slot_assert.hpp"

static_assert(sizeof(mint) == 4, "mint is 32 bits on every platform");

TALVEX_SLOT(TalvexLibraryData, callbacks, 0);
TALVEX_SLOT(TalvexLibraryData, scratch, 27);
static_assert(talvex::support::kScratchStateWord == 27, "handlers read the scratch state there");
TALVEX_SLOT(TalvexLibraryData, services, 28);
TALVEX_SLOT(TalvexLibraryData, filled, 29);
static_assert(sizeof(TalvexLibraryData) == 30 * sizeof(void *));
static_assert(sizeof(TalvexListNode) == 2 * sizeof(void *));
static_assert(offsetof(TalvexScratchTensors, count) == sizeof(void *));

namespace talvex::host {
namespace {

namespace mem = talvex::mem;

bool gFirstRecord = true;

TalvexListNode *pushNode(TalvexListNode **list, void *payload) noexcept {
  auto *node = static_cast<TalvexListNode *>(mem::allocate(sizeof(TalvexListNode)));
  if (node == nullptr) return nullptr;
  node->payload = payload;
  node->next = *list;
  *list = node;
  return node;
}

// A vector of n slots, all null, not yet in use. Null when memory runs out.
TalvexScratchTensors *newVector(mint n) noexcept {
  auto *v = static_cast<TalvexScratchTensors *>(mem::allocate(sizeof(TalvexScratchTensors)));
  if (v == nullptr) return nullptr;
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  v->tensors = static_cast<MTensor *>(mem::allocateZeroed(count * sizeof(MTensor)));
  if (v->tensors == nullptr) {
    mem::release(v);
    return nullptr;
  }
  v->count = n > 0 ? n : 0;
  v->inUse = 0;
  return v;
}

void deleteVector(TalvexScratchTensors *v) noexcept {
  for (mint i = 0; i < v->count; ++i) MTensor_delete(v->tensors[i]);
  mem::release(v->tensors);
  mem::release(v);
}

}  // namespace

TalvexScratchTensors *getScratchTensors(TalvexLibraryData *libData, mint n) noexcept {
  TalvexScratchState *state = libData->scratch;
  TalvexListNode *head = state->tensorVectors;
  if (head != nullptr) {
    auto *old = static_cast<TalvexScratchTensors *>(head->payload);
    if (old->inUse == 0) {
      if (old->count >= n) {
        old->inUse = 1;
        return old;
      }
      // Grow: the old tensors move to the front, fresh empty ones follow.
      TalvexScratchTensors *grown = newVector(n);
      if (grown == nullptr) return nullptr;
      std::memcpy(grown->tensors, old->tensors, sizeof(MTensor) * static_cast<std::size_t>(old->count));
      for (mint i = old->count; i < n; ++i) grown->tensors[i] = MTensor_new();
      grown->inUse = 1;
      mem::release(old->tensors);
      mem::release(old);
      head->payload = grown;
      return grown;
    }
  }
  TalvexScratchTensors *fresh = newVector(n);
  if (fresh == nullptr) return nullptr;
  if (pushNode(&state->tensorVectors, fresh) == nullptr) {
    deleteVector(fresh);
    return nullptr;
  }
  fresh->inUse = 1;
  return fresh;
}

TalvexScratchTensors *releaseScratchTensors(TalvexScratchTensors *v) noexcept {
  if (v != nullptr) v->inUse = 0;
  return v;
}

void releaseScratchState(TalvexLibraryData *libData, mint flag) noexcept {
  TalvexScratchState *state = libData->scratch;
  // Unfinished random blocks: restored top first by the random subsystem.
  rng::releaseRandomBlocks(&state->randomBlocks);
  named::releaseBags(state->bagStore);
  if (flag != 0) {
    for (TalvexListNode *node = state->tensorVectors; node != nullptr;) {
      TalvexListNode *next = node->next;
      deleteVector(static_cast<TalvexScratchTensors *>(node->payload));
      mem::release(node);
      node = next;
    }
    state->tensorVectors = nullptr;
  }
  for (TalvexListNode *node = state->cellBlocks; node != nullptr;) {
    TalvexListNode *next = node->next;
    mem::release(node->payload);
    mem::release(node);
    node = next;
  }
  state->cellBlocks = nullptr;
}

void **scratchCells(TalvexLibraryData *libData, mint n) noexcept {
  if (n < 0) n = 0;
  const std::size_t cells = static_cast<std::size_t>(n) + 1;
  const std::size_t tableBytes = (cells * sizeof(void *) + 15) & ~std::size_t{15};
  auto *block = static_cast<unsigned char *>(mem::allocateZeroed(tableBytes + 16 * cells));
  if (block == nullptr) return nullptr;
  if (pushNode(&libData->scratch->cellBlocks, block) == nullptr) {
    mem::release(block);
    return nullptr;
  }
  auto **table = reinterpret_cast<void **>(block);
  for (std::size_t i = 0; i < cells; ++i) table[i] = block + tableBytes + 16 * i;
  return table;
}

}  // namespace talvex::host

using namespace talvex::host;

extern "C" TalvexLibraryData *TalvexLibraryData_new(mint version) noexcept {
  if (gFirstRecord) {
    (void)InitializeRuntimeLibrary();
    gFirstRecord = false;
  }
  auto *record = static_cast<TalvexLibraryData *>(talvex::mem::allocateZeroed(sizeof(TalvexLibraryData)));
  if (record == nullptr) return nullptr;
  record->scratch =
      static_cast<TalvexScratchState *>(talvex::mem::allocateZeroed(sizeof(TalvexScratchState)));
  if (record->scratch == nullptr) {
    talvex::mem::release(record);
    return nullptr;
  }
  const bool accepted = version == 0 || version == 1;
  record->services = accepted ? serviceTable() : nullptr;
  if (accepted) {
    fillHostCallbacks(&record->callbacks);
    record->filled = 1;
  }
  return record;
}

extern "C" void TalvexLibraryData_free(TalvexLibraryData *libData) noexcept {
  if (libData == nullptr) return;
  // The record's scratch state goes with it: unfinished random blocks
  // (restored, so their generators are not held for ever), scratch tensor
  // vectors and cell blocks, then the bags.
  if (libData->scratch != nullptr) {
    talvex::host::releaseScratchState(libData, 1);
    talvex::named::releaseBagStore(&libData->scratch->bagStore);
  }
  talvex::mem::release(libData->scratch);
  talvex::mem::release(libData);
}
