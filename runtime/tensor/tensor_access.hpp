// For runtime/tensor, runtime/named, runtime/random and runtime/host: the
// size tables, the type and rank checks, the tensor core's size rules, typed
// views of a tensor's elements and readers of its shape and type.
#pragma once

#include "runtime/tensor/tensor.h"

namespace talvex::tensor {

// Element sizes for the rank-zero loaders, scalar machine-function calls
// and bags, indexed by type code 0..5.
inline constexpr mint kScalarSizeTable[6] = {0, 4, 4, 8, 16, 4};
inline constexpr mint kMintMax = 2147483647;

// Types a tensor may be created with: 2, 3, 4.
inline bool creatableType(mint type) noexcept {
  return type >= TALVEX_TYPE_INTEGER && type <= TALVEX_TYPE_COMPLEX;
}
// Element size of type codes 0..4; 0 for anything else.
inline mint elementSize(mint type) noexcept {
  return type >= 0 && type <= TALVEX_TYPE_COMPLEX ? MTensor_typeSizeTable[type] : 0;
}
inline bool validRank(mint rank) noexcept {
  return static_cast<umint>(rank) <= static_cast<umint>(TENSOR_MAX_RANK);
}

// Element count of a shape, with exact overflow detection whatever the
// mode: answers false for a negative extent or a product beyond 32 bits
// (or equal to 2147483647, which the checked form cannot tell from its
// overflow answer).
bool countElements(mint rank, const mint *dimensions, mint *count) noexcept;

// count x element size, or 0 for count 0 and for an overflow (with mode 0
// the error hook is called first).
umint ByteCount_common(mint count, mint type, mint mode) noexcept;

// Typed views of a tensor's elements; null when it has none.
inline void *elementsOf(MTensor t) noexcept {
  return t->data == nullptr ? nullptr : t->data->elements;
}
template <class T>
inline T *elementsAs(MTensor t) noexcept {
  return static_cast<T *>(elementsOf(t));
}

// Shape and type of a tensor, for code that reads many of them.
inline mint rankOf(const MTensorRecord *t) noexcept { return t->properties->rank; }
inline mint typeOf(const MTensorRecord *t) noexcept { return t->properties->type; }
inline const mint *dimsOf(const MTensorRecord *t) noexcept { return t->properties->dimensions; }

// True for a non-null tensor of type 2, 3 or 4 whose storage is present.
inline bool tensorArgumentOk(const MTensorRecord *t) noexcept {
  if (t == nullptr || t->properties == nullptr) return false;
  if (!creatableType(typeOf(t))) return false;
  return t->length == 0 || (t->data != nullptr && t->data->elements != nullptr);
}

}  // namespace talvex::tensor
