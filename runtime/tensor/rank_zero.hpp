// For runtime/host: the calling thread's rank-zero tensor slots, for the
// scalar paths that reach them on every call.
#pragma once

#include "runtime/tensor/tensor.h"

namespace talvex::tensor {

inline constexpr mint kRankZeroRows = 3;     // types 2, 3, 4
inline constexpr mint kRankZeroColumns = 3;  // index 0, 1, 2

// The calling thread's nine slots, row (type - 2) by column, row-major,
// creating its set on the first call; the addresses stay for the life of
// the process, so a caller may keep them. Null before start-up or when the
// set cannot be made. What a slot holds is the host's to change.
MTensor *rankZeroSlots() noexcept;

// A tensor of rank zero and length 1 holds its one element: only a failed
// reallocation leaves a tensor without storage, and with length 0. A slot's
// tensor takes a scalar of its row's type only when this holds and its type
// is that row's; anything else would have no room, or be read as another
// type.
inline bool holdsScalar(MTensor t) noexcept {
  return t->length == 1 && t->properties->rank == 0;
}
inline bool holdsScalarOf(MTensor t, mint type) noexcept {
  return t != nullptr && holdsScalar(t) && t->properties->type == type;
}

}  // namespace talvex::tensor
