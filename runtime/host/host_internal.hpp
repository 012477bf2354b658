// Shared inside the runtime: the service-table slot functions of the host
// subsystem, the start-up initialisers each subsystem contributes, and the
// process-wide abort-poll pair.
#pragma once

#include "runtime/host/host.h"

namespace talvex::host {

// ---- start-up initialisers, in the order they run in each phase ----
// Each takes the phase number (1..4), ignores phases it has nothing to do in
// and answers 0 unless it says otherwise.
mint tensorCoreInitialize(mint phase) noexcept;        // runtime/tensor
mint numericConstantsInitialize(mint phase) noexcept;  // runtime/host
mint numericConstantsSecond(mint phase) noexcept;      // runtime/host (does nothing)
mint namedFunctionsInitialize(mint phase) noexcept;    // runtime/named
mint randomSubsystemInitialize(mint phase) noexcept;   // runtime/random
mint randomRegisterExtendedCA(mint phase) noexcept;    // runtime/random
mint randomRegisterTwisters(mint phase) noexcept;      // runtime/random; its value is InitRuntimeLibrary's

// Negative infinity, set in phase 1 as -1.0 / 0.0.
extern mreal gNegativeInfinity;

// ---- abort polling ----
// 0 at load; nothing in the runtime sets it. Long loops test it and ask the
// hook only when it is set.
extern mint gAbortPollFlag;
// The hook: answers nonzero when the running operation is to stop. It
// answers 0 in this runtime.
mint abortHook(const char *label) noexcept;
inline bool abortRequested(const char *label) noexcept {
  return gAbortPollFlag != 0 && abortHook(label) != 0;
}

// ---- service table ----
// Built on the first call and never freed.
const TalvexServiceTable *serviceTable() noexcept;

// Slots of the service table owned by library_data.cpp.
TalvexScratchTensors *getScratchTensors(TalvexLibraryData *libData, mint n) noexcept;
TalvexScratchTensors *releaseScratchTensors(TalvexScratchTensors *v) noexcept;
void releaseScratchState(TalvexLibraryData *libData, mint flag) noexcept;
void **scratchCells(TalvexLibraryData *libData, mint n) noexcept;
MachUnaryFn unaryFunction(mint code, mint type) noexcept;
MachBinaryFn binaryFunction(mint code, mint typeA, mint typeB) noexcept;

// Restores every snapshot on a record's random-block stack, top first, and
// frees the nodes; the stack is left empty. Owned by runtime/random.
void releaseRandomBlocks(TalvexListNode **stack) noexcept;

// Releases the bags of a record's bag store, and the store itself (the bag
// store is created by the first "Bag" of an evaluation). Owned by
// runtime/tensor/bags.cpp.
void releaseBags(TalvexScratchState *state) noexcept;
void releaseBagStore(TalvexScratchState *state) noexcept;

// Fills the 27 host callback slots of a record.
void fillHostCallbacks(TalvexHostCallbacks *callbacks) noexcept;

}  // namespace talvex::host
