// Rank-zero tensors that stand for scalars: fresh ones, and the calling
// thread's set of nine shared ones (rows: types 2, 3, 4; columns: the
// arguments and the result of a scalar machine-function call).
//
// A thread's set is created on its first request, kept under the
// thread-local slot key of start-up phase 1 and never freed. Every set is
// also linked into one process-wide list, pushed without a lock, so that
// the sets of threads that have ended stay reachable for the process.
#include <atomic>
#include <cstring>

#include "runtime/support/alloc.hpp"
#include "runtime/tensor/rank_zero.hpp"
#include "runtime/tensor/tensor_internal.hpp"

namespace mem = talvex::mem;
using namespace talvex::tensor;

namespace {

struct RankZeroSet {
  RankZeroSet *next;
  MTensor slots[kRankZeroRows][kRankZeroColumns];
};

std::atomic<RankZeroSet *> gAllSets{nullptr};

RankZeroSet *newRankZeroSet() noexcept {
  auto *set = static_cast<RankZeroSet *>(mem::allocateZeroed(sizeof(RankZeroSet)));
  if (set == nullptr) return nullptr;
  for (mint row = 0; row < kRankZeroRows; ++row) {
    for (mint column = 0; column < kRankZeroColumns; ++column) {
      MTensor t = LoadNewRankZeroMTensor(nullptr, TALVEX_TYPE_INTEGER + row);
      if (t == nullptr) {
        for (auto &r : set->slots)
          for (MTensor made : r) MTensor_delete(made);
        mem::release(set);
        return nullptr;
      }
      set->slots[row][column] = t;
    }
  }
  RankZeroSet *head = gAllSets.load(std::memory_order_relaxed);
  do {
    set->next = head;
  } while (!gAllSets.compare_exchange_weak(head, set, std::memory_order_release,
                                           std::memory_order_relaxed));
  return set;
}

}  // namespace

extern "C" MTensor LoadNewRankZeroMTensor(const void *value, mint type) noexcept {
  if (!creatableType(type)) return nullptr;
  MTensor t = MTensor_new();
  if (t == nullptr) return nullptr;
  if (MTensor_assignStorage(t, 1, type, 0, TENSOR_MODE_TRUSTED) != TALVEX_OK) {
    MTensor_delete(t);
    return nullptr;
  }
  t->length = 1;
  if (value != nullptr)
    std::memcpy(t->data->elements, value, static_cast<size_t>(kScalarSizeTable[type]));
  return t;
}

namespace talvex::tensor {

MTensor *rankZeroSlots() noexcept {
  if (gRankZeroKey == nullptr) return nullptr;  // start-up has not run
  auto *set = static_cast<RankZeroSet *>(talvex::sys::slotGet(gRankZeroKey));
  if (set == nullptr) {
    set = newRankZeroSet();
    if (set == nullptr) return nullptr;
    talvex::sys::slotSet(gRankZeroKey, set);
  }
  return &set->slots[0][0];
}

}  // namespace talvex::tensor

extern "C" MTensor *LoadSharedRankZeroMTensor(const void *value, mint type, mint index) noexcept {
  if (!creatableType(type) || index < 0 || index >= kRankZeroColumns) return nullptr;
  MTensor *slots = rankZeroSlots();
  if (slots == nullptr) return nullptr;
  MTensor *slot = &slots[(type - TALVEX_TYPE_INTEGER) * kRankZeroColumns + index];
  if (value != nullptr) {
    // The host may have put another tensor into the slot: a value is
    // loaded only into one that holds a scalar of the slot's type.
    if (!holdsScalarOf(*slot, type)) return nullptr;
    std::memcpy((*slot)->data->elements, value, static_cast<size_t>(kScalarSizeTable[type]));
  }
  return slot;
}
