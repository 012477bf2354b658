// Shared inside the host: the service-table slot functions, the host's own
// start-up initialisers and the callback filler.
#pragma once

#include "runtime/host/host.h"

namespace talvex::host {

// ---- start-up initialisers of the host itself ----
// Each subsystem declares its own in its folder's *_startup.hpp; start-up
// runs them all in a fixed order.
mint numericConstantsInitialize(mint phase) noexcept;
mint numericConstantsSecond(mint phase) noexcept;  // does nothing

// Negative infinity, set in phase 1 as -1.0 / 0.0.
extern mreal gNegativeInfinity;

// ---- service table ----
// Built on the first call and never freed.
const TalvexServiceTable *serviceTable() noexcept;

// Slots of the service table owned by library_data.cpp.
TalvexScratchTensors *getScratchTensors(TalvexLibraryData *libData, mint n) noexcept;
TalvexScratchTensors *releaseScratchTensors(TalvexScratchTensors *v) noexcept;
void releaseScratchState(TalvexLibraryData *libData, mint flag) noexcept;
void **scratchCells(TalvexLibraryData *libData, mint n) noexcept;

// Fills the 27 host callback slots of a record.
void fillHostCallbacks(TalvexHostCallbacks *callbacks) noexcept;

}  // namespace talvex::host
