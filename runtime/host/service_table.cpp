// The compile-library service table: one process-wide record of 27 words,
// built on the first request with an accepted version and never freed.
#include <cstddef>

#include "runtime/host/host.h"
#include "runtime/host/host_internal.hpp"
#include "runtime/host/tensor_services.hpp"
#include "runtime/named/named.h"
#include "runtime/support/slot_assert.hpp"
#include "runtime/tensor/tensor_kernels.hpp"

// Each line ties a member to its word index at compile time. Code that calls through the table
// finds a service by position, so moving, inserting or removing a member would send it to the
// wrong function. A change here has to be matched in the struct and in the initialiser below.
TALVEX_SLOT(TalvexServiceTable, version, 0);
TALVEX_SLOT(TalvexServiceTable, getScratchTensors, 1);
// Slot 2 only clears the in-use mark and keeps the vector for the next request. Slot 3 frees the
// vectors themselves, and only when its flag is nonzero.
TALVEX_SLOT(TalvexServiceTable, releaseScratchTensors, 2);
TALVEX_SLOT(TalvexServiceTable, releaseScratchState, 3);
TALVEX_SLOT(TalvexServiceTable, newTensor, 4);
TALVEX_SLOT(TalvexServiceTable, allocateTensor, 5);
TALVEX_SLOT(TalvexServiceTable, shareTensor, 6);
TALVEX_SLOT(TalvexServiceTable, copyTensor, 7);
TALVEX_SLOT(TalvexServiceTable, appendTensor, 8);
TALVEX_SLOT(TalvexServiceTable, partByPositions, 9);
TALVEX_SLOT(TalvexServiceTable, partBySpecs, 10);
TALVEX_SLOT(TalvexServiceTable, setPartBySpecs, 11);
TALVEX_SLOT(TalvexServiceTable, unaryFunction, 12);
TALVEX_SLOT(TalvexServiceTable, applyUnaryToTensor, 13);
TALVEX_SLOT(TalvexServiceTable, applyUnaryToScalar, 14);
TALVEX_SLOT(TalvexServiceTable, binaryFunction, 15);
TALVEX_SLOT(TalvexServiceTable, applyBinaryToTensors, 16);
TALVEX_SLOT(TalvexServiceTable, applyBinary, 17);
TALVEX_SLOT(TalvexServiceTable, relationHoldsReal, 18);
TALVEX_SLOT(TalvexServiceTable, relationHoldsComplex, 19);
TALVEX_SLOT(TalvexServiceTable, spareH, 20);
TALVEX_SLOT(TalvexServiceTable, spareI, 21);
// Cell blocks have no release slot of their own: slot 3 frees them whatever its flag.
TALVEX_SLOT(TalvexServiceTable, scratchCells, 22);
TALVEX_SLOT(TalvexServiceTable, spareJ, 23);
TALVEX_SLOT(TalvexServiceTable, namedFunction, 24);
TALVEX_SLOT(TalvexServiceTable, checkNumber, 25);
TALVEX_SLOT(TalvexServiceTable, rankZeroTensor, 26);
// The last index is 26, so the size is 27 words, 216 bytes with 8-byte pointers. This catches a
// member added after the last one, which the index checks alone would let through.
static_assert(sizeof(TalvexServiceTable) == 27 * sizeof(void *));

namespace talvex::host {
namespace {

// Fills slots 20 and 23, so a call through either gets 0 instead of jumping through a null
// pointer.
mint answerZero() noexcept { return 0; }
// Fills slot 21, where the caller gets an error code rather than a plain 0.
mint answerUnavailable() noexcept { return TALVEX_ERR_UNAVAILABLE; }

NamedFunctionHandler lookupNamed(const char *name) noexcept { return namedFunction(name); }

// C++20 designated initialisers must follow field order, so this list is a
// second, compiler-checked statement of the slot order.
constexpr TalvexServiceTable kServiceTable = {
    .version = 1,
    .getScratchTensors = getScratchTensors,
    .releaseScratchTensors = releaseScratchTensors,
    .releaseScratchState = releaseScratchState,
    .newTensor = MTensor_new,
    .allocateTensor = services::allocateTensor,
    .shareTensor = services::shareTensor,
    .copyTensor = services::copyTensor,
    .appendTensor = services::appendTensor,
    .partByPositions = services::partByPositions,
    .partBySpecs = services::partBySpecs,
    .setPartBySpecs = services::setPartBySpecs,
    .unaryFunction = tensor::unaryMachine,
    .applyUnaryToTensor = services::applyUnaryToTensor,
    .applyUnaryToScalar = services::applyUnaryToScalar,
    .binaryFunction = tensor::binaryMachine,
    .applyBinaryToTensors = services::applyBinaryToTensors,
    .applyBinary = services::applyBinary,
    .relationHoldsReal = services::relationHoldsReal,
    .relationHoldsComplex = services::relationHoldsComplex,
    .spareH = answerZero,
    .spareI = answerUnavailable,
    .scratchCells = scratchCells,
    .spareJ = answerZero,
    .namedFunction = lookupNamed,
    .checkNumber = services::checkNumber,
    .rankZeroTensor = services::rankZeroTensor,
};

}  // namespace

// The table is a compile-time constant, so every accepted record shares one address, and freeing a
// record leaves it alone.
const TalvexServiceTable *serviceTable() noexcept { return &kServiceTable; }

}  // namespace talvex::host
