// For runtime/host only: the random subsystem's start-up initialisers and
// its share of the library-data record's scratch release.
#pragma once

#include "runtime/random/random.h"

namespace talvex::rng {

// Each takes the phase number (1..4), ignores phases it has nothing to do
// in and answers 0 unless it says otherwise.
mint randomSubsystemInitialize(mint phase) noexcept;
mint randomRegisterExtendedCA(mint phase) noexcept;
// Answers the id of the last method registered in phase 1 (InitRuntimeLibrary
// passes it on; callers ignore it).
mint randomRegisterTwisters(mint phase) noexcept;

// Restores every snapshot on a record's random-block stack, top first, and
// frees the nodes; the stack is left empty.
void releaseRandomBlocks(TalvexListNode **stack) noexcept;

}  // namespace talvex::rng
