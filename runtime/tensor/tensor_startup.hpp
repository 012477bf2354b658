// For runtime/host's start-up only: the tensor core's initialiser.
#pragma once

#include "runtime/tensor/tensor.h"

namespace talvex::tensor {

// Phase 1 sets up the empty data block and the slot key of the per-thread
// rank-zero tensor sets; the other phases have nothing to do. Answers 0.
mint tensorCoreInitialize(mint phase) noexcept;

}  // namespace talvex::tensor
