// For runtime/host's start-up only: the support layer's initialiser.
#pragma once

#include "runtime/support/support.h"

namespace talvex::support {

// Phase 1 creates the runtime lock; the other phases have nothing to do.
// Answers 0.
mint supportInitialize(mint phase) noexcept;

}  // namespace talvex::support
