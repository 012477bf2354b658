// Handing elements on between tensors: sharing a data block, private
// copies, and element copies without conversion.
//
// Sharing is the normal way of passing elements on and copies none; a
// writer makes its block unique first. Indices and strides count elements
// of the tensor's own type. The copy routines check neither ranges nor
// types: the caller sizes the destination first.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/tensor/tensor_internal.hpp"

using namespace talvex::tensor;

namespace {

// Gathers a strided run into a contiguous one that does not overlap it.
// Kept as the restrict-qualified plain loop: for 8-byte elements GCC 12 at
// baseline SSE2 leaves it scalar, and it then runs as fast as a plain copy
// loop (hand-pairing the loads measured slower); for 4-byte elements it may
// vectorise with element-wise loads and vector stores.
template <class T>
void gather(T *__restrict d, const T *__restrict s, std::ptrdiff_t ss, mint n) noexcept {
  for (mint k = 0; k < n; ++k) d[k] = s[k * ss];
}

// True when the n destination elements from d lie wholly outside the span
// of the source run.
template <class T>
bool disjoint(const T *d, const T *s, std::ptrdiff_t ss, mint n) noexcept {
  const T *first = ss >= 0 ? s : s + (n - 1) * ss;
  const T *last = ss >= 0 ? s + (n - 1) * ss : s;
  const auto lo = reinterpret_cast<std::uintptr_t>(first);
  const auto hi = reinterpret_cast<std::uintptr_t>(last + 1);
  const auto dlo = reinterpret_cast<std::uintptr_t>(d);
  const auto dhi = reinterpret_cast<std::uintptr_t>(d + n);
  return dhi <= lo || dlo >= hi;
}

// Strided copy of one element type, element k from s[k*ss] to d[k*ds] in
// order of k, so that overlapping runs within one tensor behave as the
// plain loop says.
template <class T>
[[gnu::noinline]] void stridedCopy(T *d, std::ptrdiff_t ds, const T *s, std::ptrdiff_t ss,
                                  mint n) noexcept {
  if (ds == 1 && disjoint(d, s, ss, n)) {
    gather(d, s, ss, n);
    return;
  }
  for (mint k = 0; k < n; ++k) d[k * ds] = s[k * ss];
}

template <class T>
void stridedCopyAt(void *d, mint di, mint ds, const void *s, mint si, mint ss, mint n) noexcept {
  stridedCopy(static_cast<T *>(d) + di, ds, static_cast<const T *>(s) + si, ss, n);
}

// Forgets the storage, shape and type of a tensor, keeping its detail record.
void becomeFresh(MTensor t) noexcept {
  if (t->data != nullptr) DataBlock_release(t);
  storeDimensions(t, 0, nullptr, 0);
  t->length = 0;
  t->properties->type = TALVEX_TYPE_NONE;
}

}  // namespace

extern "C" MTensor MTensor_copy(MTensor destination, MTensor source) noexcept {
  if (destination == nullptr || source == nullptr) return nullptr;
  if (destination == source) return destination;
  if (source->data == nullptr) {  // a fresh source: nothing to share
    becomeFresh(destination);
    return destination;
  }
  const TensorProperty *sp = source->properties;
  // The only step that can fail comes first, so a failure changes nothing.
  if (!reserveDimensions(destination, sp->rank)) return nullptr;
  DataBlock *shared = source->data;
  // Attach before detach: when both already share the block it must not
  // drop to a count of 0 on the way.
  if (shared != emptyDataBlock()) ++shared->shareCount;
  DataBlock_release(destination);
  destination->data = shared;
  storeDimensions(destination, sp->rank, sp->dimensions, source->length);
  destination->length = source->length;
  destination->properties->type = sp->type;
  return destination;
}

extern "C" MTensor MTensor_makeCopy(MTensor *destination, MTensor source) noexcept {
  if (destination == nullptr || source == nullptr) return nullptr;
  const bool created = *destination == nullptr;
  if (created) {
    *destination = MTensor_new();
    if (*destination == nullptr) return nullptr;
  }
  if (MTensor_copy(*destination, source) == nullptr) {
    if (created) {
      MTensor_delete(*destination);
      *destination = nullptr;
    }
    return nullptr;
  }
  return *destination;
}

extern "C" mint MTensor_allocateMemoryLikeCommon(MTensor tensor, MTensor model,
                                                 mint mode) noexcept {
  if (tensor == nullptr || model == nullptr) return TENSOR_ERR_SIZE;
  TensorDetail_delete(&tensor->properties->detail);
  const TensorProperty *mp = model->properties;
  if (tensor == model) {
    // Its own shape: the extents must not be read from the array being
    // reassigned, so pass a copy.
    mint extents[TENSOR_MAX_RANK];
    if (mp->rank > 0) std::memcpy(extents, mp->dimensions, sizeof(mint) * static_cast<size_t>(mp->rank));
    return MTensor_allocateMemoryCommon(tensor, mp->type, mp->rank, extents, mode);
  }
  return MTensor_allocateMemoryCommon(tensor, mp->type, mp->rank, mp->dimensions, mode);
}

extern "C" mint MTensor_copyUniqueCommon(MTensor destination, MTensor source, mint mode) noexcept {
  if (destination == nullptr || source == nullptr) return TENSOR_ERR_SIZE;
  TensorDetail_delete(&destination->properties->detail);
  if (destination == source) return MTensor_makeDataUniqueCommon(destination, mode);
  if (source->data == nullptr) {
    becomeFresh(destination);
    return TALVEX_OK;
  }
  const TensorProperty *sp = source->properties;
  const mint rc = MTensor_allocateMemoryCommon(destination, sp->type, sp->rank, sp->dimensions, mode);
  if (rc != TALVEX_OK) return rc;
  // Length times element size, but never more than the destination's shape
  // holds or the source's block has: a source whose caller has reset its
  // extents may not have its length brought in line yet.
  const mint n = source->length < destination->length ? source->length : destination->length;
  size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(elementSize(sp->type));
  if (bytes > source->data->capacity) bytes = source->data->capacity;
  // A block the two still share after allocation (no elements) needs no copy.
  if (bytes != 0 && destination->data != source->data)
    std::memcpy(destination->data->elements, source->data->elements, bytes);
  return TALVEX_OK;
}

extern "C" mint MTensor_makeDataUniqueCommon(MTensor tensor, mint) noexcept {
  if (tensor == nullptr || tensor->data == nullptr) return TALVEX_OK;
  DataBlock *shared = tensor->data;
  if (shared == emptyDataBlock() || shared->shareCount < 2) return TALVEX_OK;
  if (shared->capacity == 0) {
    DataBlock_release(tensor);
    DataBlock_attach(tensor, emptyDataBlock());
    return TALVEX_OK;
  }
  // Obtained before the old block is let go, so a failure leaves the
  // tensor exactly as it was, still sharing.
  DataBlock *fresh = freshBlockFor(tensor, shared->capacity);
  if (fresh == nullptr) {
    errorHook();
    return TENSOR_ERR_SIZE;
  }
  std::memcpy(fresh->elements, shared->elements, shared->capacity);
  DataBlock_release(tensor);
  DataBlock_attach(tensor, fresh);
  return TALVEX_OK;
}

extern "C" void MTensor_copyContiguousData(MTensor destination, mint di, MTensor source, mint si,
                                           mint count) noexcept {
  if (count <= 0) return;
  const std::size_t size = static_cast<std::size_t>(elementSize(destination->properties->type));
  auto *d = static_cast<char *>(elementsOf(destination));
  const auto *s = static_cast<const char *>(elementsOf(source));
  if (d == nullptr || s == nullptr || size == 0) return;
  // memmove: a copy within one tensor may overlap.
  std::memmove(d + static_cast<std::size_t>(di) * size, s + static_cast<std::size_t>(si) * size,
               static_cast<std::size_t>(count) * size);
}

extern "C" void MTensor_copySomeData(MTensor destination, mint di, mint ds, MTensor source,
                                     mint si, mint ss, mint count) noexcept {
  if (ds == 1 && ss == 1) {
    MTensor_copyContiguousData(destination, di, source, si, count);
    return;
  }
  if (count <= 0) return;
  void *d = elementsOf(destination);
  const void *s = elementsOf(source);
  if (d == nullptr || s == nullptr) return;
  switch (destination->properties->type) {
    case TALVEX_TYPE_INTEGER: stridedCopyAt<mint>(d, di, ds, s, si, ss, count); break;
    case TALVEX_TYPE_REAL: stridedCopyAt<mreal>(d, di, ds, s, si, ss, count); break;
    case TALVEX_TYPE_COMPLEX: stridedCopyAt<mcomplex>(d, di, ds, s, si, ss, count); break;
    default: break;  // other types copy nothing
  }
}
