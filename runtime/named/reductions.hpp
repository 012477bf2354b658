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

#include "runtime/named/named.h"
#include "runtime/named/named_internal.hpp"
#include "runtime/tensor/result_slot.hpp"
#include "runtime/tensor/tensor.h"
#include "runtime/tensor/tensor_access.hpp"
#include "runtime/tensor/tensor_parts.hpp"

namespace talvex::named {

// ---- minima and maxima (runtime/named/reductions.cpp) ----
// Suffix none: mint or mreal scalars. T: tensors. G: (kind tag, value) pairs.
mint minIHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint minITHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint minIGHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint minRHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint minRTHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint minRGHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint maxIHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint maxITHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint maxIGHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint maxRHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint maxRTHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint maxRGHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;

// ---- sums, differences, norms (runtime/named/reductions.cpp) ----
mint totalHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint totalAllHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint accumulateHandler(TalvexLibraryData *libData, mint argc, void **args,
                       void *result) noexcept;
mint differencesHandler(TalvexLibraryData *libData, mint argc, void **args,
                        void *result) noexcept;
mint ratiosHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint normHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;

// ---- pattern searches (runtime/named/searches.cpp) ----
mint countHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint memberQHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint freeQHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;
mint positionHandler(TalvexLibraryData *libData, mint argc, void **args, void *result) noexcept;

// ---- small services (runtime/named/small_services.cpp) ----
mint integerDigitsHandler(TalvexLibraryData *libData, mint argc, void **args,
                          void *result) noexcept;
mint iteratorCountIHandler(TalvexLibraryData *libData, mint argc, void **args,
                           void *result) noexcept;
mint iteratorCountRHandler(TalvexLibraryData *libData, mint argc, void **args,
                           void *result) noexcept;
mint copyTensorHandler(TalvexLibraryData *libData, mint argc, void **args,
                       void *result) noexcept;
mint coerceTensorHandler(TalvexLibraryData *libData, mint argc, void **args,
                         void *result) noexcept;

namespace reduce {

inline MTensor tensorAt(void **args, mint i) noexcept { return *static_cast<MTensor *>(args[i]); }
inline mint mintAt(void **args, mint i) noexcept { return *static_cast<const mint *>(args[i]); }
inline mreal realAt(void **args, mint i) noexcept { return *static_cast<const mreal *>(args[i]); }

using ::talvex::tensor::dimsOf;
using ::talvex::tensor::rankOf;
using ::talvex::tensor::typeOf;


// The result slot and scratch arrays every handler uses.
using ::talvex::tensor::ResultSlot;
using ::talvex::tensor::ScratchArray;

}  // namespace reduce
}  // namespace talvex::named
