// Named operations that reduce tensors (minima and maxima, totals, running
// sums, differences and ratios, vector norms), search them for parts
// (counts, membership, positions), and the small services generated code
// needs (integer digits, iterator step counts, plain and converting copies).
//
// Every handler has the registry's signature and answers 12 for a wrong
// argument count before it touches its arguments. Tensor arguments are read
// only; when the result variable holds an argument, the result is built
// aside and takes the argument's place on success. Memory failures answer 5.
// When a machine function reports a failing element (an integer sum leaving
// the symmetric mint range under flag bit 4, a non-finite real under bit 2)
// the sums, running sums, differences and ratios answer 1001; "Norm" and
// "IteratorCountI" answer 4 for their kernels' failures.
#pragma once

#include <cstddef>

#include "runtime/named/handler_args.hpp"
#include "runtime/named/named.h"
#include "runtime/named/named_handlers.hpp"
#include "runtime/named/named_internal.hpp"
#include "runtime/tensor/result_slot.hpp"
#include "runtime/tensor/tensor.h"
#include "runtime/tensor/tensor_access.hpp"
#include "runtime/tensor/tensor_parts.hpp"

namespace talvex::named {

namespace reduce {

using ::talvex::named::args::mintAt;
using ::talvex::named::args::realAt;
using ::talvex::named::args::tensorAt;

using ::talvex::tensor::dimsOf;
using ::talvex::tensor::rankOf;
using ::talvex::tensor::typeOf;

// The result slot and scratch arrays every handler uses.
using ::talvex::tensor::ResultSlot;
using ::talvex::tensor::ScratchArray;

}  // namespace reduce
}  // namespace talvex::named
