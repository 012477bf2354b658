// The random subsystem's start-up initialisers and its share of the scratch
// release.
#include "runtime/host/host_internal.hpp"
#include "runtime/support/alloc.hpp"

namespace talvex::host {

mint randomSubsystemInitialize(mint phase) noexcept {
  (void)phase;
  return 0;
}

mint randomRegisterExtendedCA(mint phase) noexcept {
  (void)phase;
  return 0;
}

mint randomRegisterTwisters(mint phase) noexcept {
  (void)phase;
  return 0;
}

void releaseRandomBlocks(TalvexListNode **stack) noexcept {
  // No snapshots exist until the generator framework is built; free nodes.
  for (TalvexListNode *node = *stack; node != nullptr;) {
    TalvexListNode *next = node->next;
    talvex::mem::release(node);
    node = next;
  }
  *stack = nullptr;
}

}  // namespace talvex::host
