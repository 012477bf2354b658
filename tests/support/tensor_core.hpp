// Test support for the tests of the tensor core itself, which look inside
// its records: whether a tensor holds the shared empty data block.
#pragma once

#include "runtime/tensor/tensor.h"
#include "runtime/tensor/tensor_internal.hpp"

namespace talvex::testing {

inline bool onEmptyBlock(MTensor t) { return t->data == talvex::tensor::emptyDataBlock(); }

}  // namespace talvex::testing
