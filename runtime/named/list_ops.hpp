// Named operations that select and rearrange the parts of a tensor without
// computing with its elements: dimensions, take and drop of spans, insertion
// and deletion at positions, reversal and joining (list_structure.cpp), and
// rotation, flattening, partitioning and padding (list_reshape.cpp).
//
// Every handler has the registry's signature (libData, argument count,
// argument array, result) and answers a result code of the registry; the
// argument count is checked before any argument is read. Elements move as
// raw bytes of their type's size, so one code path serves integers, reals
// and complex numbers. Handlers never write their tensor arguments, the
// parameter vectors included; only an argument that the caller also named as
// the result variable is replaced by the result.
#pragma once

#include <cstddef>
#include <cstring>

#include "runtime/named/handler_args.hpp"
#include "runtime/named/named.h"
#include "runtime/named/named_handlers.hpp"
#include "runtime/named/named_internal.hpp"
#include "runtime/tensor/result_slot.hpp"
#include "runtime/tensor/tensor.h"
#include "runtime/tensor/tensor_access.hpp"
#include "runtime/tensor/tensor_parts.hpp"

namespace talvex::named {

// ---- operations (list_structure.cpp) ----
// "Dimensions": T [, mint level] -> integer vector of the first min(level,
// rank) extents. 1 bad tensor, 4 negative level, 5 out of memory, 12.
// "Take", "Drop": T, then (mint kind, span) pairs, one per level from level
// 1. Kind 0: the span is a mint n; otherwise an integer vector {}, {m}, {m, n}
// or {m, n, step}. 1 bad tensor, 2 more spans than levels, 4 a span that
// does not fit, 12; allocation codes of the tensor core pass through.
// "Insert": list, element, positions (an r x k integer matrix) -> the list
// with the element inserted at every position. 1 bad tensor or element of
// another type, 2 positions not a matrix, 3 shapes that do not fit, 4 a
// position outside the list, 5 out of memory, 12.
// "Delete": list, positions -> the list without the parts named (each
// once). Codes as for "Insert", except that a result that cannot be
// allocated answers 3 (5 stays for the scratch copy of the positions).
// "Reverse": T -> the parts of level 1 in reverse order. 1 bad tensor,
// 2 rank 0, 12; 403 when the result cannot be allocated.
// "Join": T1, ..., Tn -> concatenation at level 1. 1 bad tensor, 2 rank 0,
// 3 ranks or trailing extents differ, 4 element types differ or the joined
// extent does not fit in a mint, 12 without arguments; allocation codes of
// the tensor core pass through.

// ---- operations (list_reshape.cpp) ----
// "RotateLeft", "RotateRight": T [, integer vector of shifts, one per
// leading level; {1} when absent]. 1 bad tensor or shifts, 2 shifts not a
// vector, 3 more shifts than levels, 12; allocation codes pass through.
// "Flatten": T, mint level -> T's data (shared, not copied) with levels 1 ..
// level + 1 merged. The result variable may hold T. 1 bad tensor, 2 rank 0,
// 4 negative level, 5 out of memory, 12.
// "Partition": list, sizes, offsets (integer vectors of one length a) ->
// blocks at the first a levels. 1 bad tensor, 2 sizes/offsets of the wrong
// rank or length, or a result deeper than 32, 3 a negative size, an offset
// below 1 or an empty list, 5 out of memory, 12.
// "PadLeft", "PadRight": list, lengths, padding, margins -> the list padded
// or cut to the lengths, filled cyclically from the padding tensor.
// 1 types that do not fit, 2 padding of another rank or a rank-0 list,
// 3 lengths or margins of the wrong length, a zero length, or padding with
// a zero extent, 4 a length that does not fit in a mint, 12; allocation
// codes pass through.

namespace listops {

using ::talvex::tensor::dimsOf;
using ::talvex::tensor::rankOf;
using ::talvex::tensor::typeOf;
inline std::size_t widthOf(const MTensorRecord *t) noexcept {
  return static_cast<std::size_t>(tensor::elementSize(typeOf(t)));
}
inline const unsigned char *bytesOf(const MTensorRecord *t) noexcept {
  return t->data == nullptr ? nullptr : static_cast<const unsigned char *>(t->data->elements);
}
inline unsigned char *bytesOf(MTensorRecord *t) noexcept {
  return t->data == nullptr ? nullptr : static_cast<unsigned char *>(t->data->elements);
}

using ::talvex::named::args::mintArg;
using ::talvex::named::args::tensorAt;

// An integer tensor of rank 1 with its elements present.
inline bool integerVector(const MTensorRecord *t) noexcept {
  return tensorArgumentOk(t) && typeOf(t) == TALVEX_TYPE_INTEGER && rankOf(t) == 1;
}
inline const mint *mintsOf(const MTensorRecord *t) noexcept {
  return reinterpret_cast<const mint *>(bytesOf(t));
}

// Product of extents [from, to) of a shape; callers use it on shapes of
// existing tensors, whose products fit.
inline std::ptrdiff_t extentProduct(const mint *dims, mint from, mint to) noexcept {
  std::ptrdiff_t p = 1;
  for (mint i = from; i < to; ++i) p *= dims[i];
  return p;
}

// The result slot and scratch arrays every handler uses.
using ::talvex::tensor::ResultSlot;
using ::talvex::tensor::ScratchArray;

// Copies `count` elements of `width` bytes, reading every `stride`-th one.
void gatherStrided(unsigned char *dst, const unsigned char *src, std::ptrdiff_t stride,
                   std::ptrdiff_t count, std::size_t width) noexcept;

}  // namespace listops
}  // namespace talvex::named
