// The random subsystem's start-up initialisers and its share of the scratch
// release. Phase 1 registers the methods in a fixed order, so their ids are
// 1 "ExtendedCA", 2 "MersenneTwister", 3 "ParallelMersenneTwister"; phase 2
// gives the starting thread its clock-seeded default generator.
#include "runtime/random/random_startup.hpp"

#include "runtime/random/random.h"
#include "runtime/random/random_internal.hpp"
#include "runtime/support/alloc.hpp"

namespace talvex::rng {

mint randomSubsystemInitialize(mint phase) noexcept {
  return RandomSubsystem_initialize(phase);
}

// ORDER METHODID: "ExtendedCA" before the twisters.
mint randomRegisterExtendedCA(mint phase) noexcept {
  if (phase != 1) return 0;
  return RandomGeneratorMethod_add("ExtendedCA", CA5BufferState_alloc, CA5BufferState_clone,
                                   CA5BufferState_free);
}

mint randomRegisterTwisters(mint phase) noexcept {
  if (phase != 1) return 0;
  (void)RandomGeneratorMethod_add("MersenneTwister", MersenneTwister_alloc,
                                  MersenneTwister_clone, MersenneTwister_free);
  return RandomGeneratorMethod_add("ParallelMersenneTwister", PMT32_alloc, PMT32_clone,
                                   PMT32_free);
}

void releaseRandomBlocks(TalvexListNode **stack) noexcept {
  while (*stack != nullptr) RandomState_blockEnd(stack);
}

}  // namespace talvex::rng
