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

}  // namespace talvex::tensor
