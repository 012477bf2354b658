// The tensor record and its properties and detail records: construction,
// reset and destruction. A tensor owns its properties record, which owns
// its dimensions array and optional detail record; none of them is shared.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

#include "runtime/support/alloc.hpp"
#include "runtime/tensor/tensor_internal.hpp"
#include "runtime/tensor/tensor_parts.hpp"

namespace mem = talvex::mem;
using namespace talvex::tensor;

extern "C" TALVEX_API const mint MTensor_typeSizeTable[5] = {0, 4, 4, 8, 16};

namespace talvex::tensor {

// Kept out of line and opaque so that calls survive optimisation.
[[gnu::noinline]] void errorHook() noexcept { asm volatile(""); }

namespace {

constexpr mreal kInfinity = std::numeric_limits<mreal>::infinity();

}  // namespace
}  // namespace talvex::tensor


extern "C" MTensor MTensor_new(void) noexcept { return newTensor(kDefaultRoom); }

namespace talvex::tensor {

namespace parts {

void swapContents(MTensor a, MTensor b) noexcept {
  std::swap(a->data, b->data);
  std::swap(a->length, b->length);
  TensorProperty *pa = a->properties;
  TensorProperty *pb = b->properties;
  mint *ia = inlineDimensions(a);
  mint *ib = inlineDimensions(b);
  const bool aInline = pa->dimensions == ia;
  const bool bInline = pb->dimensions == ib;
  std::swap(*pa, *pb);
  mint held[kInlineRank];
  std::memcpy(held, ia, sizeof held);
  std::memcpy(ia, ib, sizeof held);
  std::memcpy(ib, held, sizeof held);
  if (bInline) pa->dimensions = ia;
  if (aInline) pb->dimensions = ib;
}

}  // namespace parts
}  // namespace talvex::tensor

extern "C" void MTensor_freeMemory(MTensor t) noexcept {
  if (t == nullptr) return;
  if (t->data != nullptr) DataBlock_release(t);
  t->length = 0;
  TensorProperty *p = t->properties;
  if (p->detail != nullptr) {
    p->detail->bound = kInfinity;
    p->detail->bits = 0;
  }
  releaseDimensions(t);
  p->rank = 0;
  p->type = 0;
}

extern "C" void MTensor_delete(MTensor t) noexcept {
  if (t == nullptr) return;
  // What MTensor_freeMemory lets go of; the fields it resets die with the
  // record. The properties are always the record's own, which go with it.
  TensorAllocation *a = allocationOf(t);
  TensorProperty *p = &a->properties;
  if (p->dimensions != a->dimensions && p->dimensions != nullptr) mem::release(p->dimensions);
  if (p->detail != nullptr) mem::release(p->detail);
  DataBlock *own = &a->own.block;
  if (t->data == own)
    --own->shareCount;  // not discarded: the allocation goes below, or stays
  else
    DataBlock_release(t);
  // Tensors that still share the own block keep the allocation; the last of
  // them frees it.
  if (own->shareCount > 0) {
    a->own.home = kBlockInDeletedTensor;
    return;
  }
  if (own->elements != nullptr && !elementsInline(own)) mem::release(own->elements);
  mem::release(a);
}

extern "C" TensorDetail *TensorDetail_new(void) noexcept {
  auto *d = static_cast<TensorDetail *>(mem::allocate(sizeof(TensorDetail)));
  if (d == nullptr) return nullptr;
  d->bound = kInfinity;
  d->bits = 0;
  return d;
}

extern "C" void TensorDetail_delete(TensorDetail **detail) noexcept {
  if (detail == nullptr || *detail == nullptr) return;
  mem::release(*detail);
  *detail = nullptr;
}

extern "C" mint TensorDetail_copy(TensorProperty *destination,
                                  const TensorProperty *source) noexcept {
  if (destination == nullptr || source == nullptr) return TENSOR_ERR_SIZE;
  if (source->detail == nullptr) {
    TensorDetail_delete(&destination->detail);
    return TALVEX_OK;
  }
  if (destination->detail == nullptr) {
    destination->detail = TensorDetail_new();
    if (destination->detail == nullptr) return TENSOR_ERR_SIZE;
  }
  *destination->detail = *source->detail;
  return TALVEX_OK;
}

extern "C" TensorProperty *TensorProperty_new(mint rank, mint withDetail) noexcept {
  if (!validRank(rank)) return nullptr;
  auto *p = static_cast<TensorProperty *>(mem::allocateZeroed(sizeof(TensorProperty)));
  if (p == nullptr) return nullptr;
  if (rank > 0) {
    p->dimensions = static_cast<mint *>(mem::allocate(sizeof(mint) * static_cast<size_t>(rank)));
    if (p->dimensions == nullptr) {
      mem::release(p);
      return nullptr;
    }
  }
  if (withDetail != 0) {
    p->detail = TensorDetail_new();
    if (p->detail == nullptr) {
      mem::release(p->dimensions);
      mem::release(p);
      return nullptr;
    }
  }
  p->rank = rank;
  return p;
}

extern "C" void TensorProperty_delete(TensorProperty *p) noexcept {
  if (p == nullptr) return;
  mem::release(p->dimensions);
  mem::release(p->detail);
  mem::release(p);
}

extern "C" TensorProperty *TensorProperty_copy(const TensorProperty *source) noexcept {
  if (source == nullptr) return nullptr;
  TensorProperty *p = TensorProperty_new(source->rank, 0);
  if (p == nullptr) return nullptr;
  if (TensorDetail_copy(p, source) != TALVEX_OK) {
    TensorProperty_delete(p);
    return nullptr;
  }
  if (source->rank > 0)
    std::memcpy(p->dimensions, source->dimensions, sizeof(mint) * static_cast<size_t>(source->rank));
  p->type = source->type;
  return p;
}
