// For runtime/random and the registry in runtime/named.
// The named random operations: uniform scalars and tensors, weighted and
// unweighted choice (with replacement) and sampling (without), seeding,
// random blocks, and the normal and beta distributions. Every draw goes to
// the calling thread's current generator, so all of them share one stream
// per thread and obey seeding and the random blocks.
//
// Handlers follow the named-function convention: (libData, argc, args,
// result), args[i] pointing to a mint, an mreal, an mcomplex or a variable
// holding an MTensor. Codes: 0; 4 bad argument shape or value, or a failed
// draw inside a uniform tensor; 12 wrong argument count (nothing drawn);
// 14 "Random"; 401/402/403 from tensor allocation (403 also for a temporary
// array); -1 unusable weights; 11, 1000, 1001 from the draws.
#pragma once

#include "runtime/named/named_handlers.hpp"
#include "runtime/tensor/result_slot.hpp"
#include "runtime/tensor/tensor.h"

// The handlers receive the library-data record only by pointer.
struct TalvexLibraryData;

namespace talvex::rng {

// Unusable weights: empty, negative, not a number, or all zero.
inline constexpr mint kRandomErrWeights = -1;

// The handlers are declared from the list of operations (named_handlers.hpp);
// "Random" answers 14 whatever it is given.

namespace rshape {

// A dimensions argument copied out of its tensor, so that the result may be
// allocated into the very tensor that carried it.
struct Shape {
  mint rank = 0;
  mint dims[TENSOR_MAX_RANK] = {};
};

// 0; 1 when the argument is not an integer tensor; 2 when it is not a
// vector; 401 when it is longer than the highest rank.
[[nodiscard]] mint readShape(void *arg, Shape &shape) noexcept;

// Allocates the slot's result as a tensor of `type` and `shape`; the tensor
// core's code unchanged (0, 401, 402, 403).
[[nodiscard]] mint allocateResult(tensor::ResultSlot &slot, mint type, const Shape &shape) noexcept;

// The uniform draws of the named operations on the calling thread's
// generator: the draw's code, except that a draw without memory (the
// private copy of a generator a random block shares could not be made)
// answers the operations' out-of-memory code, 403.
[[nodiscard]] mint drawReals(mreal *out, mint n, mreal lo, mreal hi) noexcept;
[[nodiscard]] mint drawIntegers(mint *out, mint n, mint lo, mint hi) noexcept;
[[nodiscard]] mint drawComplexes(mcomplex *out, mint n, const mcomplex &lo,
                                 const mcomplex &hi) noexcept;

}  // namespace rshape

}  // namespace talvex::rng
